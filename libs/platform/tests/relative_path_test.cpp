#include "tavrins/platform/relative_path.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

using namespace std::string_view_literals;

TEST(RelativePath, OneRuleForPathsFromThePageAndFromStoredPackets) {
    struct Case {
        std::string_view path;
        bool stays_inside;
    };
    const Case cases[] = {
        {"docs/a.txt", true},
        {"a", true},
        {"./a.txt", true},
        {"a/./b", true},
        {"a//b", true},
        {"a..b/c..", true},
        {"docs/.tavrins/x", true},
        {".tavrins", true},
        {".tavrinsx/a", true},
        {"C", true},
        {"ab:c", true},  // a colon after more than one letter is a name
        {"1:b", true},   // and no drive begins with a digit
        {"", true},      // the folder itself: a place, not a file
        {".", true},
        {".tavrins/x", true},
        {"a\\b", true},
        {"\\", true},
        {"..", false},
        {"../a", false},
        {"a/../b", false},
        {"a/..", false},
        {"/a", false},
        {"/", false},
        {"C:/a", false},
        {"c:a", false},  // "c:" then "a", relative to that drive
        {"z:", false},
        {"a/C:b", false},  // a drive refused wherever it stands
        {"a/b/z:", false},
        {"a.txt\0.png"sv, false},  // the system would read a.txt
        {"\0"sv, false},
        {"docs/\0/a"sv, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stays_inside(c.path), c.stays_inside) << c.path;
    }
}

}  // namespace
}  // namespace tavrins::platform
