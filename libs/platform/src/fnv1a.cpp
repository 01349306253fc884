/*
 * Computes 64-bit FNV-1a hashes: the free functions run one input through a fresh hasher, while
 * update carries its state over, so text fed in pieces hashes like the whole.
 */
#include "tavrins/platform/fnv1a.hpp"

#include <fmt/format.h>

namespace tavrins::platform {

std::uint64_t fnv1a64(std::string_view bytes) {
    Fnv1a64 hash;
    hash.update(bytes);
    return hash.value();
}

std::string fnv1a64_hex(std::string_view bytes) {
    Fnv1a64 hash;
    hash.update(bytes);
    return hash.hex();
}

void Fnv1a64::update(std::string_view bytes) {
    std::uint64_t hash = state_;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from sign-extending into the hash's upper bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    state_ = hash;
}

std::string Fnv1a64::hex() const { return fmt::format("{:016x}", state_); }

}  // namespace tavrins::platform
