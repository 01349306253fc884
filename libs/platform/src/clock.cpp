#include "tavrins/platform/clock.hpp"

namespace tavrins::platform {

std::expected<std::int64_t, PlatformError> unix_ms(std::chrono::system_clock::time_point at) {
    const auto since_epoch = at.time_since_epoch();
    if (since_epoch < std::chrono::system_clock::duration::zero())
        return std::unexpected(PlatformError{PlatformError::Kind::ClockBeforeEpoch, {}});
    // The clock counts in nanoseconds held in 64 bits, so its milliseconds
    // always fit; truncation is what duration_cast does for positive values.
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::expected<std::int64_t, PlatformError> now_ms() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace tavrins::platform
