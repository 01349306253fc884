// Randomness from the operating system.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

// `bytes` random bytes from the OS, as lowercase hexadecimal. Without OS
// randomness there is no secret and no unguessable name, so a failure is
// reported, never papered over with weaker bytes.
[[nodiscard]] std::expected<std::string, PlatformError> random_hex(std::size_t bytes);

// A name no other writer draws: `before`, eight random bytes as hex, then
// `after`, as every temporary and every folder made aside is named, so that
// two writers of one file or folder never take each other's.
[[nodiscard]] std::expected<std::string, PlatformError> random_name(std::string_view before,
                                                                    std::string_view after = {});

}  // namespace tavrins::platform
