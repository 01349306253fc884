/*
 * Hands the whole view to zlib's crc32_z, whose size_t length needs no chunking.
 */
#include "tavrins/platform/crc32.hpp"

#include <zlib.h>

namespace tavrins::platform {

std::uint32_t crc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}

}  // namespace tavrins::platform
