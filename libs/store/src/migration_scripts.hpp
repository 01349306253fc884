// The migration scripts, embedded byte for byte from libs/store/migrations at
// build time (generated source).
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrins::store::detail {

// The script of migration `index + 1`.
[[nodiscard]] std::string_view migration_script(std::size_t index);

}  // namespace tavrins::store::detail
