#include "runtime/clock.hpp"

#include "tavrins/platform/clock.hpp"

namespace tavrins::runtime {

std::expected<std::int64_t, wire::IpcErrorDto> now_ms() {
    auto now = platform::now_ms();
    if (!now) return std::unexpected(wire::IpcErrorDto::internal(now.error().text()));
    return *now;
}

}  // namespace tavrins::runtime
