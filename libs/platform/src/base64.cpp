#include "tavrins/platform/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>

#include "tavrins/platform/text.hpp"

namespace tavrins::platform {
namespace {

std::optional<std::uint8_t> sextet(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return std::nullopt;
}

}  // namespace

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

namespace {

// Decodes the groups of `trimmed` into `out`, which may be where `trimmed`
// itself begins: each group is read whole before its three bytes are
// written, and a group's bytes never reach past the group's own start.
// Returns how many bytes it wrote.
std::expected<std::size_t, Base64Error> decode_groups(std::string_view trimmed, std::uint8_t* out) {
    if (trimmed.empty()) return std::unexpected(Base64Error::Empty);
    if (trimmed.size() % 4 != 0) return std::unexpected(Base64Error::LengthNotFourGroups);
    std::size_t written = 0;
    for (std::size_t at = 0; at < trimmed.size(); at += 4) {
        const auto a = sextet(trimmed[at]);
        const auto b = sextet(trimmed[at + 1]);
        const char third = trimmed[at + 2];
        const char fourth = trimmed[at + 3];
        const auto c = sextet(third);
        const auto d = sextet(fourth);
        if (!a || !b) return std::unexpected(Base64Error::InvalidCharacter);
        if ((!c && third != '=') || (!d && fourth != '=')) return std::unexpected(Base64Error::InvalidCharacter);
        if (third == '=' && fourth != '=') return std::unexpected(Base64Error::InvalidCharacter);

        out[written++] = static_cast<std::uint8_t>((*a << 2) | (*b >> 4));
        if (c) out[written++] = static_cast<std::uint8_t>(((*b & 0x0F) << 4) | (*c >> 2));
        if (d) out[written++] = static_cast<std::uint8_t>(((*c & 0x03) << 6) | *d);
    }
    return written;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    std::vector<std::uint8_t> out(trimmed.size() / 4 * 3);
    const auto written = decode_groups(trimmed, out.data());
    if (!written) return std::unexpected(written.error());
    out.resize(*written);
    return out;
}

std::expected<void, Base64Error> decode_base64_in_place(std::string& text) {
    const std::string_view trimmed = trim_white_space(text);
    const auto written = decode_groups(trimmed, reinterpret_cast<std::uint8_t*>(text.data()));
    if (!written) return std::unexpected(written.error());
    text.resize(*written);
    return {};
}

}  // namespace tavrins::platform
