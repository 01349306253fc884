// CRC-32 as ZIP and our own record files use it, in one place.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrins::platform {

// CRC-32 as ZIP uses it (reflected 0xEDB88320, initial and final complement);
// 0 for no bytes.
[[nodiscard]] std::uint32_t crc32(std::string_view bytes);

}  // namespace tavrins::platform
