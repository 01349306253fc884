#include "tavrins/platform/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace tavrins::platform {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    // OpenSSL takes an int length, so large inputs go through in chunks that
    // are whole groups of three bytes; each chunk's output then simply follows
    // the previous one.
    constexpr std::size_t kChunk = std::size_t{3} << 28;
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        // EncodeBlock ends its output with a NUL; the resized string always
        // has room for it in its terminator.
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                            bytes.data() + at, static_cast<int>(n)));
    }
    return out;
}

}  // namespace tavrins::platform
