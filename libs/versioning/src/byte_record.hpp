// Little-endian fields of the store's small binary side files (digest
// manifests, the stat cache): fixed-width integers and length-prefixed texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrins::versioning::byte_record {

template <class T>
void put(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    const auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

// Reads one field and moves `in` past it; false when `in` is too short.
template <class T>
bool take(std::string_view& in, T& value) {
    using U = std::make_unsigned_t<T>;
    if (in.size() < sizeof(T)) return false;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<unsigned char>(in[i])) << (8 * i);
    value = static_cast<T>(bits);
    in.remove_prefix(sizeof(T));
    return true;
}

inline void put_text(std::string& out, std::string_view text) {
    put<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

inline bool take_text(std::string_view& in, std::string& text) {
    std::uint32_t length = 0;
    if (!take(in, length) || in.size() < length) return false;
    text.assign(in.substr(0, length));
    in.remove_prefix(length);
    return true;
}

}  // namespace tavrins::versioning::byte_record
