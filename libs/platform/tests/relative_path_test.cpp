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
        bool managed_file;
    };
    const Case cases[] = {
        {"docs/a.txt", true, true},
        {"a", true, true},
        {"./a.txt", true, true},
        {"a/./b", true, true},
        {"a//b", true, true},
        {"a..b/c..", true, true},
        {"docs/.tavrins/x", true, true},
        {".tavrins", true, true},
        {".tavrinsx/a", true, true},
        {"C", true, true},
        {"ab:c", true, true},  // a colon after more than one letter is a name
        {"1:b", true, true},   // and no drive begins with a digit
        {"", true, false},     // the folder itself: a place, not a file
        {".", true, false},
        {".tavrins/x", true, false},
        {"a\\b", true, false},
        {"\\", true, false},
        {"..", false, false},
        {"../a", false, false},
        {"a/../b", false, false},
        {"a/..", false, false},
        {"/a", false, false},
        {"/", false, false},
        {"C:/a", false, false},
        {"c:a", false, false},  // "c:" then "a", relative to that drive
        {"z:", false, false},
        {"a/C:b", false, false},  // a drive refused wherever it stands
        {"a/b/z:", false, false},
        {"a.txt\0.png"sv, false, false},  // the system would read a.txt
        {"\0"sv, false, false},
        {"docs/\0/a"sv, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stays_inside(c.path), c.stays_inside) << c.path;
        EXPECT_EQ(is_managed_file_path(c.path), c.managed_file) << c.path;
    }
}

}  // namespace
}  // namespace tavrins::platform
