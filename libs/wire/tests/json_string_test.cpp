#include "tavrins/wire/json_string.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tavrins::wire {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) out += part;
    return out;
}

// Tricky stretches of text and how each rule set writes them inside quotes.
struct EscapeCase {
    std::string_view text;
    std::string writer;
    std::string tabular;
};

const EscapeCase kEscapeCases[] = {
    {"\"\\", "\\\"\\\\", "\\\"\\\\"},
    {"\n\r\t", "\\n\\r\\t", "\\n\\r\\t"},
    {"\b\f", "\\b\\f", "\\u0008\\u000c"},
    {std::string_view("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f", "\\u0000\\u0001\\u001f"},
    {"\x7f/", "\x7f/", "\x7f/"},
    {"\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xA8\xE2\x80\xA9"},  // U+2028, U+2029 as they are
    {"\xF0\x9F\x98\x80\xC3\xA4", "\xF0\x9F\x98\x80\xC3\xA4", "\xF0\x9F\x98\x80\xC3\xA4"},
    {"\xE2\x82", std::string(R), "\xE2\x82"},                                      // cut short
    {"\xF0\x9F\x98", std::string(R), "\xF0\x9F\x98"},                              //
    {"\xC0\xAF", cat({R, R}), "\xC0\xAF"},                                         // overlong
    {"\xED\xA0\x80", cat({R, R, R}), "\xED\xA0\x80"},                              // a surrogate
    {"\xF4\x90\x80\x80", cat({R, R, R, R}), "\xF4\x90\x80\x80"},                   // beyond U+10FFFF
    {"\x80\xFF", cat({R, R}), "\x80\xFF"},                                         // stray bytes
    {"\xC3\xA4\xFF\n", cat({"\xC3\xA4", R, "\\n"}), "\xC3\xA4\xFF\\n"},            // an escape right after
    {"\x01\xFF\xC3\xA4", cat({"\\u0001", R, "\xC3\xA4"}), "\\u0001\xFF\xC3\xA4"},  // and right before
};

// Each case at every place of an eight-byte word, between runs that stand
// as they are, beside another case.
TEST(JsonString, EscapesTheSameAtEveryPlaceInAText) {
    for (const auto& c : kEscapeCases) {
        for (const auto& next : kEscapeCases) {
            for (std::size_t before = 0; before < 34; ++before) {
                const std::string head(before, 'a');
                const std::string text = cat({head, c.text, "-", next.text, "zz"});
                std::string writer = "[";
                append_json_string(writer, text, JsonStringRules::Writer);
                EXPECT_EQ(writer, cat({"[\"", head, c.writer, "-", next.writer, "zz\""})) << text;
                // No case holds U+FFFD: where none was written, the text was valid UTF-8.
                if (writer.find(R) == std::string::npos) {
                    EXPECT_EQ(json_string_size_bound(text), writer.size() - 1) << text;
                }
                std::string tabular;
                append_json_string(tabular, text, JsonStringRules::TabularExport);
                EXPECT_EQ(tabular, cat({"\"", head, c.tabular, "-", next.tabular, "zz\""})) << text;
            }
        }
    }
}

// The size bound of long texts, whose escapes are counted many blocks at a time:
// every byte below 0x80, and runs of the escapes that add the most.
TEST(JsonString, SizeBoundOfALongValidTextIsItsWrittenSize) {
    std::string every;
    for (int c = 0; c < 0x80; ++c) every.push_back(static_cast<char>(c));
    const std::string texts[] = {every + every + every + "\xC3\xA4" + every, std::string(5000, '\x01'),
                                 std::string(4099, '"') + std::string(33, '\n')};
    for (const std::string& text : texts) {
        std::string written;
        append_json_string(written, text);
        EXPECT_EQ(json_string_size_bound(text), written.size());
    }
}

}  // namespace
}  // namespace tavrins::wire
