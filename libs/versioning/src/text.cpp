/*
 * Strict UTF-8 decoding over borrowed bytes, with the trimming, validation, repair and name checks
 * that rest on it. The decoding loops take one sequence at an offset and step by its length, so
 * trimming never cuts a character in half. Malformed bytes end a trim, fail validation, and become
 * U+FFFD in the lossy copy. No state is kept between calls, and a trimmed result is a view into
 * the caller's bytes, which must outlive it.
 */
#include "tavrins/versioning/text.hpp"

#include <cstdint>
#include <optional>

namespace tavrins::versioning {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// One well-formed UTF-8 sequence at `at`, or nothing.
std::optional<Decoded> decode_at(std::string_view s, std::size_t at) {
    // `at` must be below s.size(), as the callers' loops ensure, because the first byte is read
    // unchecked.
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) return Decoded{b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (at + len > s.size()) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` refuses overlong forms: C0 AF has the shape of a two-byte sequence but yields 0x2F,
    // below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, len};
}

// Length of the longest prefix of an invalid sequence that a decoder would
// replace by one U+FFFD (the maximal-subpart rule), at least 1.
std::size_t invalid_length_at(std::string_view s, std::size_t at) {
    // The second byte's range is narrowed after E0, ED, F0 and F4, where some values could only
    // lead to an overlong form, a surrogate or a value past U+10FFFF. So E2 82 41 gives 2 and
    // leaves the 41 to be decoded, while ED A0 80 gives 1 and its other two bytes are then invalid
    // on their own.
    const auto b0 = static_cast<unsigned char>(s[at]);
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    else return 1;
    std::size_t taken = 1;
    for (; taken < len && at + taken < s.size(); ++taken) {
        const auto b = static_cast<unsigned char>(s[at + taken]);
        const unsigned char low = taken == 1 ? lo : 0x80;
        const unsigned char high = taken == 1 ? hi : 0xBF;
        if (b < low || b > high) break;
    }
    return taken;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto d = decode_at(text, begin);
        if (!d || !is_white_space(d->code_point)) break;
        begin += d->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence (at most 4 bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto d = decode_at(text, start);
        // The sequence must end exactly at `end`: in "a", 20, 80 the step back lands on the space,
        // whose length 1 stops short of the stray 80, so both stay.
        if (!d || start + d->length != end || !is_white_space(d->code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto d = decode_at(bytes, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const auto d = decode_at(bytes, i)) {
            out.append(bytes.substr(i, d->length));
            i += d->length;
        } else {
            out += "\xEF\xBF\xBD";
            i += invalid_length_at(bytes, i);
        }
    }
    return out;
}

bool is_valid_record_name(std::string_view name, std::size_t max_bytes) {
    if (name.empty() || name.size() > max_bytes) return false;
    // Trimming only shortens, so equal sizes mean no white space at either end.
    if (trim_unicode_whitespace(name).size() != name.size()) return false;
    if (name == "." || name == "..") return false;
    // Bytes can be compared singly, since UTF-8 uses no byte below 0x80 inside a longer sequence.
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == '/' || b == '\\' || b < 0x20 || b == 0x7F) return false;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

}  // namespace tavrins::versioning
