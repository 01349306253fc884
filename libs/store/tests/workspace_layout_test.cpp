#include "tavrins/store/workspace_layout.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace tavrins::store {
namespace {

using namespace std::string_view_literals;

TEST(WorkspaceLayout, TheRecordsLieBesideTheSource) {
    EXPECT_EQ(versioning_folder_of("/w/ws"), "/w/ws/.tavrins/versioning");
    EXPECT_EQ(imports_folder_of("/w/ws"), "/w/ws/.tavrins/imports");
}

TEST(WorkspaceLayout, AManagedFilePathStaysInsideAndOutOfTheRecords) {
    struct Case {
        std::string_view path;
        bool managed_file;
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
        {"", false},     // the folder itself: a place, not a file
        {".", false},
        {".tavrins/x", false},
        {"a\\b", false},
        {"\\", false},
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
    for (const auto& c : cases) EXPECT_EQ(is_managed_file_path(c.path), c.managed_file) << c.path;
}

}  // namespace
}  // namespace tavrins::store
