#include "tavrins/platform/text.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "tavrins/platform/lossy_blocks.hpp"

namespace tavrins::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// `lossy_utf8` of `bytes` whose first `valid` bytes, and no more, are
// well-formed. Those are copied as one block, and so is every later block
// that is kept whole; in the others every byte is written by its class,
// without a branch: most such bytes are the next thing to a coin toss.
std::string lossy_after(std::string_view bytes, std::size_t valid) {
    std::string out;
    // At worst every byte after the valid part becomes a replacement
    // character of three bytes.
    out.resize_and_overwrite(valid + 3 * (bytes.size() - valid), [&](char* begin, std::size_t) {
        std::memcpy(begin, bytes.data(), valid);
        char* to = begin + valid;
        // The valid part ends where a character ends, so nothing before it
        // reaches into the rest.
        LossyBlocks blocks(bytes.substr(valid));
        while (blocks.next()) {
            const std::string_view block = blocks.block();
            if (blocks.all_kept()) {
                std::memcpy(to, block.data(), block.size());
                to += block.size();
                continue;
            }
            // Each byte writes the replacement character's last two bytes
            // whatever its class; only a replaced byte moves past them.
            for (std::size_t i = 0; i < block.size(); ++i) {
                const unsigned byte_class = blocks.byte_class(i);
                const unsigned replaced = 0U - (byte_class >> 1);
                to[0] = static_cast<char>((static_cast<unsigned char>(block[i]) & ~replaced) |
                                          (static_cast<unsigned char>(kReplacementCharacter[0]) & replaced));
                to[1] = kReplacementCharacter[1];
                to[2] = kReplacementCharacter[2];
                to += (byte_class & 1) + 3 * (byte_class >> 1);
            }
        }
        return static_cast<std::size_t>(to - begin);
    });
    return out;
}

// Validation sixteen bytes at a time by three table look-ups (the method of
// Keiser and Lemire): each pair of adjacent bytes is classified by the high
// and low half of the first and the high half of the second, and a pair
// whose three classes share a bit is an error of that kind. Bytes that must
// be the third or fourth of a character are told by the bytes two and three
// before them. A byte shuffle does the look-ups: on x86-64 that is SSSE3,
// which the code asks the processor for before it uses it.
#if defined(__x86_64__)
#define TAVRINS_SHUFFLES __attribute__((target("ssse3")))
#else
#define TAVRINS_SHUFFLES
#endif

using Bytes = unsigned char __attribute__((vector_size(16)));

constexpr unsigned char kTooShort = 1 << 0;      // a lead byte, then no continuation byte
constexpr unsigned char kTooLong = 1 << 1;       // ASCII, then a continuation byte
constexpr unsigned char kOverlong3 = 1 << 2;     // E0 80..9F
constexpr unsigned char kTooLarge = 1 << 3;      // F4 90..BF, or F5..FF and a continuation byte
constexpr unsigned char kSurrogate = 1 << 4;     // ED A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;     // C0 or C1, then a continuation byte
constexpr unsigned char kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;     // F0 80..8F
constexpr unsigned char kTwoConts = 1 << 7;      // two continuation bytes where one may stand
constexpr unsigned char kCarry = kTooShort | kTooLong | kTwoConts;

constexpr Bytes kFirstHigh = {kTooLong,
                              kTooLong,
                              kTooLong,
                              kTooLong,
                              kTooLong,
                              kTooLong,
                              kTooLong,
                              kTooLong,
                              kTwoConts,
                              kTwoConts,
                              kTwoConts,
                              kTwoConts,
                              kTooShort | kOverlong2,
                              kTooShort,
                              kTooShort | kOverlong3 | kSurrogate,
                              kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr Bytes kFirstLow = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                             kCarry | kOverlong2,
                             kCarry,
                             kCarry,
                             kCarry | kTooLarge,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                             kCarry | kTooLarge | kTooLarge1000,
                             kCarry | kTooLarge | kTooLarge1000};
constexpr Bytes kSecondHigh = {kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
                               kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
                               kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                               kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                               kTooShort,
                               kTooShort,
                               kTooShort,
                               kTooShort};

template <class Comparison>
TAVRINS_SHUFFLES Bytes mask(Comparison comparison) {
    return reinterpret_cast<Bytes>(comparison);
}

TAVRINS_SHUFFLES bool any(Bytes v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The bytes `n` places before each of `now`'s, reaching back into `before`.
template <int n>
TAVRINS_SHUFFLES Bytes earlier(Bytes before, Bytes now) {
    return __builtin_shuffle(before, now,
                             Bytes{16 - n, 17 - n, 18 - n, 19 - n, 20 - n, 21 - n, 22 - n, 23 - n, 24 - n, 25 - n,
                                   26 - n, 27 - n, 28 - n, 29 - n, 30 - n, 31 - n});
}

TAVRINS_SHUFFLES Bytes look_up(Bytes table, Bytes halves) { return __builtin_shuffle(table, halves); }

// The errors of the sixteen bytes `now`, which follow `before`.
TAVRINS_SHUFFLES Bytes block_errors(Bytes before, Bytes now) {
    const Bytes first = earlier<1>(before, now);
    const Bytes classes =
        look_up(kFirstHigh, first >> 4) & look_up(kFirstLow, first & 0x0F) & look_up(kSecondHigh, now >> 4);
    // A byte two after a lead of three or four, or three after one of four,
    // must be a continuation byte: there the look-ups said "two continuation
    // bytes", which is then no error, and its absence is one.
    const Bytes must_continue = (mask(earlier<2>(before, now) >= 0xE0) | mask(earlier<3>(before, now) >= 0xF0)) & 0x80;
    return must_continue ^ classes;
}

TAVRINS_SHUFFLES bool valid_by_shuffles(std::string_view bytes) {
    // A character cut short by the end is one that the zeros after the
    // text do not continue: the last block is followed by one of zeros.
    Bytes before{};
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    const auto take = [&](Bytes now) {
        // ASCII after bytes that need nothing more is valid as it stands.
        const bool plain = !any(now & 0x80) && !any(before & 0x80);
        const bool failed = !plain && any(block_errors(before, now));
        before = now;
        return !failed;
    };
    for (; left >= 16; left -= 16, at += 16) {
        Bytes now;
        std::memcpy(&now, at, sizeof now);
        if (!take(now)) return false;
    }
    Bytes last{};
    if (left > 0) std::memcpy(&last, at, left);
    return take(last) && take(Bytes{});
}

bool has_shuffles() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return true;
#endif
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1, true};
    // The allowed range of the second byte shuts out overlong forms,
    // surrogates and code points beyond U+10FFFF; every later byte is a
    // plain continuation byte.
    std::size_t length = 0;
    char32_t code_point = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) return {kReplacement, k, false};
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (byte < low || byte > high) return {kReplacement, k, false};
        code_point = (code_point << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    if (has_shuffles()) return valid_by_shuffles(bytes);
    return valid_utf8_length(bytes) == bytes.size();
}

std::size_t valid_utf8_length(std::string_view bytes) {
    LossyBlocks blocks(bytes);
    std::size_t length = 0;
    while (blocks.next()) {
        const std::size_t size = blocks.block().size();
        if (!blocks.all_kept()) {
            for (std::size_t i = 0; i < size; ++i) {
                if (blocks.byte_class(i) != static_cast<unsigned>(ByteClass::Kept)) return length + i;
            }
        }
        length += size;
    }
    return length;
}

std::string escape_for_terminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8(text, i);
        if (!c.well_formed) {
            for (std::size_t k = 0; k < c.length; ++k)
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + k]));
        } else if (c.code_point == '\n' || c.code_point == '\r') {
            out.push_back(' ');
        } else if (c.code_point < 0x20 || c.code_point == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c.code_point));
        } else if (c.code_point >= 0x80 && c.code_point <= 0x9F) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c.code_point));
        } else {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return lossy_after(bytes, valid_utf8_length(bytes));
}

std::string into_lossy_utf8(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    return lossy_after(bytes, valid_utf8_length(bytes));
}

void append_utf8(std::string& out, char32_t code_point) {
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (code_point < 0x80) {
        out.push_back(byte(code_point));
    } else if (code_point < 0x800) {
        out.push_back(byte(0xC0 | (code_point >> 6)));
        out.push_back(byte(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(byte(0xE0 | (code_point >> 12)));
        out.push_back(byte(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(byte(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(byte(0xF0 | (code_point >> 18)));
        out.push_back(byte(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(byte(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(byte(0x80 | (code_point & 0x3F)));
    }
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_utf8(text, begin);
        if (!c.well_formed || !is_white_space(c.code_point)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back to the start of the last character: at most three
        // continuation bytes precede its end.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(text[start])) --start;
        const Utf8Char c = decode_utf8(text, start);
        if (!c.well_formed || start + c.length != end || !is_white_space(c.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string lower_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool is_ascii_name(std::string_view text) {
    for (const char c : text) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace tavrins::platform
