/*
 * Reads the platform clock on each call and turns its failure into the commands' error type.
 */
#include "runtime/clock.hpp"

#include "runtime/ipc_error/platform.hpp"
#include "tavrins/platform/clock.hpp"

namespace tavrins::runtime {

wire::CommandResult<std::int64_t> now_ms() {
    auto now = platform::now_ms();
    if (!now) return std::unexpected(into_ipc_error(now.error()));
    return *now;
}

}  // namespace tavrins::runtime
