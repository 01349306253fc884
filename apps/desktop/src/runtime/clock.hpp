// The wall clock as commands use it.
#pragma once

#include <cstdint>
#include <expected>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Unix milliseconds, or the clock's failure as an internal error.
[[nodiscard]] wire::CommandResult<std::int64_t> now_ms();

}  // namespace tavrins::runtime
