/*
 * Decodes UTF-8 by hand, with decode_utf8 as the one decoder the other functions rest on. The
 * validity check and the repair walk a string through utf8_sequence_length, which turns a decoding
 * failure into 0, while trimming decodes from both ends. Offsets count bytes, and a decode reads
 * its first byte at once, so the offset passed in must lie below the size.
 */
#include "tavrins/adapters/text.hpp"

#include <array>

namespace tavrins::adapters {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) >> 6) == 0x2; }

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    std::size_t length = 0;
    const char32_t c = decode_utf8(s, i, length);
    // A genuine U+FFFD in the text (EF BF BD) decodes with length 3, so length 1 tells a malformed
    // byte apart from it.
    if (c == 0xFFFD && length == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return 0;
    return length;
}

char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& length) {
    length = 1;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return b;
    const std::size_t n = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0xFFFD;
    char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if (!is_continuation(s[i + k])) return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Indexed by sequence length, the smallest code point that needs that length: C0 80 decodes to
    // 0, below 0x80, and is refused as overlong.
    static constexpr std::array<char32_t, 5> minimum{0, 0, 0x80, 0x800, 0x10000};
    if (c < minimum[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    length = n;
    return c;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Stepping one byte, not a whole sequence, keeps a good character that follows a
            // broken lead byte.
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        const char32_t c = decode_utf8(text, begin, length);
        if (!is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Goes back over at most three continuation bytes to a possible lead byte; if the decode
        // from there does not finish exactly at `end`, the tail is malformed and stays.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(text[start])) --start;
        std::size_t length = 0;
        const char32_t c = decode_utf8(text, start, length);
        if (start + length != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace tavrins::adapters
