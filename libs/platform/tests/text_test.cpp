#include "tavrins/platform/text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

constexpr std::string_view R = kReplacementCharacter;

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) out += part;
    return out;
}

TEST(Utf8, ValidatesAndReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false, cat({"a", R, "b"})},
        {"\x80", false, std::string(R)},  // a stray continuation byte
        {"a\xE2\x82"
         "b",
         false, cat({"a", R, "b"})},                     // cut short: one replacement
        {"a\xF0\x9F\x98", false, cat({"a", R})},         // cut short at the end
        {"\xC0\xAF", false, cat({R, R})},                // overlong
        {"\xE0\x80\x80", false, cat({R, R, R})},         // overlong
        {"\xED\xA0\x80", false, cat({R, R, R})},         // a surrogate
        {"\xF4\x90\x80\x80", false, cat({R, R, R, R})},  // beyond U+10FFFF
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
    }
}

// Tricky stretches of bytes, each with its lossy text and how many of its
// leading bytes are well-formed.
struct LossyCase {
    std::string_view bytes;
    std::string lossy;
    std::size_t valid;
};

const LossyCase kLossyCases[] = {
    {"\xE2\x82", std::string(R), 0},                                                   // three bytes cut short
    {"\xF0\x9F\x98", std::string(R), 0},                                               // four bytes cut short
    {"\xC3", std::string(R), 0},                                                       // two bytes cut short
    {"\xC0\xAF", cat({R, R}), 0},                                                      // overlong "/"
    {"\xE0\x9F\xBF", cat({R, R, R}), 0},                                               // overlong, three bytes
    {"\xF0\x8F\xBF\xBF", cat({R, R, R, R}), 0},                                        // overlong, four bytes
    {"\xED\xA0\x80", cat({R, R, R}), 0},                                               // the first surrogate
    {"\xED\xBF\xBF", cat({R, R, R}), 0},                                               // the last surrogate
    {"\xF4\x90\x80\x80", cat({R, R, R, R}), 0},                                        // beyond U+10FFFF
    {"\xF5\x80", cat({R, R}), 0},                                                      // a byte that never starts one
    {"\xFF", std::string(R), 0},                                                       // a byte never in UTF-8
    {"\x80\xBF", cat({R, R}), 0},                                                      // stray continuation bytes
    {"\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9", 6},                       // U+2028, U+2029
    {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", 8},       // four bytes, U+10FFFF
    {std::string_view("\x00\x01\x1F\x7F", 4), std::string("\x00\x01\x1F\x7F", 4), 4},  // control characters
    {"\xC3\xA4\xFF", cat({"\xC3\xA4", R}), 2},                    // invalid right after a character
    {"\xFF\xC3\xA4", cat({R, "\xC3\xA4"}), 0},                    // and right before one
    {"\xE2\x82\xAC\xE2\x82", cat({"\xE2\x82\xAC", R}), 3},        // a character, then one cut short
    {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80",  // the least and most of each length
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80", 14},
};

// Each case at every place of a block of sixteen bytes and across into the
// next, between runs of ASCII, beside another case: the scan that takes a
// block at a time must give what the table gives.
TEST(Utf8, LossyTextOfRunsIsTheSameAtEveryPlaceInAText) {
    for (const auto& c : kLossyCases) {
        for (const auto& next : kLossyCases) {
            for (std::size_t before = 0; before < 34; ++before) {
                const std::string head(before, 'a');
                const std::string bytes = cat({head, c.bytes, "-", next.bytes, "zz"});
                const std::string lossy = cat({head, c.lossy, "-", next.lossy, "zz"});
                const bool valid = c.valid == c.bytes.size() && next.valid == next.bytes.size();
                const std::size_t valid_length =
                    before + (c.valid < c.bytes.size() ? c.valid : c.bytes.size() + 1 + next.valid);
                EXPECT_EQ(lossy_utf8(bytes), lossy) << bytes;
                EXPECT_EQ(into_lossy_utf8(bytes), lossy) << bytes;
                EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
                EXPECT_EQ(valid_utf8_length(bytes), valid ? bytes.size() : valid_length) << bytes;
            }
        }
    }
}

// The lossy text as `decode_utf8` gives it, one character at a time.
std::string lossy_by_character(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decode_utf8(bytes, i);
        out += c.well_formed ? bytes.substr(i, c.length) : R;
        i += c.length;
    }
    return out;
}

// Every three bytes drawn from the edges of UTF-8's ranges, at each place
// where they straddle the end of a block or end the text.
TEST(Utf8, LossyTextOfBlocksIsTheSameAsCharacterByCharacter) {
    const unsigned char edges[] = {0x00, 0x0A, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                   0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    for (const unsigned char a : edges) {
        for (const unsigned char b : edges) {
            for (const unsigned char c : edges) {
                const std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                for (std::size_t before = 12; before < 17; ++before) {
                    for (const std::string_view after : {"", "\x80\x80z", "\xBF\xBFzzzzzzzzzzzzzzzzzz"}) {
                        const std::string bytes = cat({std::string(before, 'a'), three, after});
                        const std::string expected = lossy_by_character(bytes);
                        ASSERT_EQ(lossy_utf8(bytes), expected) << bytes;
                        ASSERT_EQ(is_valid_utf8(bytes), expected == bytes) << bytes;
                    }
                }
            }
        }
    }
}

TEST(Utf8, WellFormedBytesBecomeTextInTheirOwnBuffer) {
    std::string bytes = cat({std::string(100, 'a'), "\xC3\xA4"});
    const char* const buffer = bytes.data();
    const std::string text = into_lossy_utf8(std::move(bytes));
    EXPECT_EQ(text.data(), buffer);
    EXPECT_EQ(text, cat({std::string(100, 'a'), "\xC3\xA4"}));
}

TEST(Utf8, EncodesWhatItDecodes) {
    const std::pair<char32_t, std::string_view> cases[] = {
        {U'A', "A"}, {U'\u00E4', "\xC3\xA4"}, {U'\u20AC', "\xE2\x82\xAC"}, {U'\U0001F600', "\xF0\x9F\x98\x80"}};
    for (const auto& [code_point, bytes] : cases) {
        std::string out;
        append_utf8(out, code_point);
        EXPECT_EQ(out, bytes);
        const Utf8Char decoded = decode_utf8(bytes, 0);
        EXPECT_TRUE(decoded.well_formed);
        EXPECT_EQ(decoded.code_point, code_point);
        EXPECT_EQ(decoded.length, bytes.size());
    }
}

TEST(Utf8Prefix, CutsOnlyBetweenCharacters) {
    const std::string text = "a\xC3\xA4\xF0\x9F\x98\x80";  // a, ä, an emoji: 1 + 2 + 4 bytes
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {6, 3}, {7, 7}, {100, 7}};
    for (const auto& [max_bytes, kept] : cases)
        EXPECT_EQ(utf8_prefix(text, max_bytes), text.substr(0, kept)) << max_bytes;
}

TEST(WhiteSpace, TrimsTheUnicodeSetAtBothEndsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\xE2\x80\x83\n", ""},                 // em space
        {"\xE3\x80\x80 a b\t\xC2\xA0", "a b"},  // ideographic and no-break space
        {"\xC2\x85x\xE2\x80\xA8", "x"},         // next line, line separator
        {"\xE2\x80\x83\xE2\x80\xAF"
         "x"
         "\xE2\x81\x9F",
         "x"},  // em, narrow no-break, math space
        {"\xC3\xA4", "\xC3\xA4"},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // zero width space is not white space
        {"\xE1\xA0\x8E"
         "x",
         "\xE1\xA0\x8E"
         "x"},  // nor the Mongolian vowel separator
        {"\xC0\xA0"
         "x",
         "\xC0\xA0"
         "x"},  // an overlong space is no space
        {" x\xFF ", "x\xFF"},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trim_white_space(text), trimmed) << text;
        EXPECT_EQ(is_blank(text), trimmed.empty()) << text;
    }
}

TEST(LowerCase, MapsFullyAndWithoutLocale) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Workflow Pack", "workflow pack"},
        {"WOR\u212AFLOW", "workflow"},                             // Kelvin sign
        {"\u0130stanbul", "i\u0307stanbul"},                       // dotted capital I: two characters
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
        {"a\xFF", "a\uFFFD"},
        {"", ""},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(lower_case(text), lower) << text;
}

TEST(AsciiName, TakesLettersDigitsDashAndUnderscoreOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},     {"archive-2024_Q1", true}, {"a.b", false}, {"..", false},    {"a/b", false},
        {"a b", false}, {"\xC3\xA4", false},       {"x\\", false}, {"tab\t", false},
    };
    for (const auto& [text, allowed] : cases) EXPECT_EQ(is_ascii_name(text), allowed) << text;
}

}  // namespace
}  // namespace tavrins::platform
