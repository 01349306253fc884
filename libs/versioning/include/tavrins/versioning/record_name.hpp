// The rule for the names people give to records of a versioning store.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrins::versioning {

// The rule of save point names and archive labels: 1 to `max_bytes` bytes, no
// white space at either end, not "." or "..", no "/" or "\", and no control
// character (U+0000 to U+001F, U+007F to U+009F).
[[nodiscard]] bool is_valid_record_name(std::string_view name, std::size_t max_bytes);

}  // namespace tavrins::versioning
