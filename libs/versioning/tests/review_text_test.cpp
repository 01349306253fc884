#include "tavrins/versioning/review_text.hpp"

#include <gtest/gtest.h>

namespace tavrins::versioning {
namespace {

TEST(TruncateText64k, CutsOnACharacterBoundary) {
    EXPECT_EQ(truncate_text_64k(""), "");
    EXPECT_EQ(truncate_text_64k(std::string(65536, 'a')), std::string(65536, 'a'));
    EXPECT_EQ(truncate_text_64k(std::string(65537, 'a')), std::string(65536, 'a'));
    // A two-byte character starting at byte 65,535 would be split: it goes whole.
    const std::string split = std::string(65535, 'a') + "\xc3\xa4" + "tail";
    EXPECT_EQ(truncate_text_64k(split), std::string(65535, 'a'));
    // A four-byte character across the limit steps back three bytes.
    const std::string emoji = std::string(65533, 'a') + "\xf0\x9f\x98\x80" + "b";
    EXPECT_EQ(truncate_text_64k(emoji).size(), 65533U);
}

TEST(CountTextLines, CountsLineFeedsAndAnUnterminatedTail) {
    const std::pair<std::string_view, std::uint32_t> cases[] = {
        {"", 0},   {"a", 1},    {"a\n", 1},        {"a\nb", 2}, {"ab\ncd\n", 2},
        {"\n", 1}, {"\n\n", 2}, {"a\r\nb\r\n", 2}, {"a\rb", 1},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(count_text_lines(text), lines) << text;
}

}  // namespace
}  // namespace tavrins::versioning
