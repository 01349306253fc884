#include "runtime/clock.hpp"

#include "runtime/ipc_error.hpp"
#include "tavrins/platform/clock.hpp"

namespace tavrins::runtime {

std::expected<std::int64_t, wire::IpcErrorDto> now_ms() {
    auto now = platform::now_ms();
    if (!now) return std::unexpected(into_ipc_error(now.error()));
    return *now;
}

}  // namespace tavrins::runtime
