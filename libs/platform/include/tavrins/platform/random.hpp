// Randomness from the operating system.
#pragma once

#include <cstddef>
#include <string>

namespace tavrins::platform {

// `bytes` random bytes from the OS, as lowercase hexadecimal.
[[nodiscard]] std::string random_hex(std::size_t bytes);

}  // namespace tavrins::platform
