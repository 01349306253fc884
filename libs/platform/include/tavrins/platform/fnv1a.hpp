// The 64-bit FNV-1a hash: a short, stable digest that turns free text into a
// fixed-width piece of an id or a file name. Not for anything that must
// resist a chosen collision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrins::platform {

// The hash of the bytes.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes);

// The same as 16 lowercase hex digits.
[[nodiscard]] std::string fnv1a64_hex(std::string_view bytes);

// The same hash fed in pieces, for content read or copied a block at a time:
// the pieces' hash equals that of their concatenation.
class Fnv1a64 {
public:
    void update(std::string_view bytes);
    [[nodiscard]] std::uint64_t value() const { return state_; }
    [[nodiscard]] std::string hex() const;

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace tavrins::platform
