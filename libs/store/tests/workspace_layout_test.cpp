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

TEST(WorkspaceLayout, AManagedFilePathStaysInsideAndOutOfEveryRecordsEntry) {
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
        {".tavrinsx/a", true},
        {".Tavrins/a", true},  // the records entry's name is matched exactly
        {"docs/.tavrins-x", true},
        {"C", true},
        {"ab:c", true},  // a colon after more than one letter is a name
        {"1:b", true},   // and no drive begins with a digit
        {"", false},     // the folder itself: a place, not a file
        {".", false},
        {".tavrins/x", false},
        {".tavrins", false},  // no checkpoint keeps a records entry, at any depth
        {"docs/.tavrins/x", false},
        {"docs/.tavrins", false},
        {"./.tavrins/x", false},
        {"a//.tavrins/b", false},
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

TEST(WorkspaceLayout, ARecordsEntryIsAnyComponentNamedSo) {
    const struct {
        std::string_view relative;
        bool in_records;
    } cases[] = {
        {".tavrins", true},     {"a/.tavrins", true}, {"a/.tavrins/b", true},
        {".tavrins/b", true},   {"a/b/c", false},     {".tavrinsx/b", false},
        {"a/x.tavrins", false}, {"", false},          {"a/.TAVRINS/b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lies_in_records_entry(c.relative), c.in_records) << c.relative;
        EXPECT_EQ(lies_in_records_entry(std::filesystem::path(c.relative)), c.in_records) << c.relative;
    }
}

}  // namespace
}  // namespace tavrins::store
