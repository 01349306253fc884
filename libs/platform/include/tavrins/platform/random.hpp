// Randomness from the operating system.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

// `bytes` random bytes from the OS, as lowercase hexadecimal. Without OS
// randomness there is no secret and no unguessable name, so a failure is
// reported, never papered over with weaker bytes.
[[nodiscard]] std::expected<std::string, PlatformError> random_hex(std::size_t bytes);

}  // namespace tavrins::platform
