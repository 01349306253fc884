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
