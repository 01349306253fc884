// The wall clock in Unix milliseconds: every timestamp the program writes
// into identifiers, rows, records and file names comes from here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

// Milliseconds since 1970-01-01T00:00:00Z, truncated. A clock before the
// epoch is the error `ClockBeforeEpoch`, never a negative time.
[[nodiscard]] std::expected<std::int64_t, PlatformError> now_ms();

// The same for a given instant, so the rule can be checked at its edges.
[[nodiscard]] std::expected<std::int64_t, PlatformError> unix_ms(std::chrono::system_clock::time_point at);

}  // namespace tavrins::platform
