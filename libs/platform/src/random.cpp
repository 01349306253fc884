/*
 * Draws random bytes from the kernel and writes them as lower-case hex, alone or between two given
 * parts of a name.
 */
#include "tavrins/platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace tavrins::platform {

std::expected<std::string, PlatformError> random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        // getrandom may deliver fewer bytes than asked for, so each round continues behind those
        // already filled.
        const ssize_t n = getrandom(buf.data() + filled, bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(PlatformError::last_system_error());
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buf) {
        // High half first: 0xA7 becomes "a7", so the result has two digits per byte.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

std::expected<std::string, PlatformError> random_name(std::string_view before, std::string_view after) {
    // Eight bytes give 16 hex digits, 64 random bits.
    auto hex = random_hex(8);
    if (!hex) return hex;
    std::string name(before);
    name += *hex;
    name += after;
    return name;
}

}  // namespace tavrins::platform
