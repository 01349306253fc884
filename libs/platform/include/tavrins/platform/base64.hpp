// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for file
// bytes handed to the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrins::platform {

[[nodiscard]] std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace tavrins::platform
