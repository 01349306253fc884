// The rename that never replaces, and the lack it names on a file system
// that cannot rename so.
#include "tavrins/platform/rename.hpp"

#include <gtest/gtest.h>

#include "tavrins/platform/durable_changes.hpp"

#include "tavrins/testing/files.hpp"
#include "tavrins/testing/rename_flags_seam.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// What the unit's rename answered: no error, or the error's code.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
    DurableChanges changes(Flushing::None);
    auto renamed = changes.rename_no_replace(from, to);
    return renamed ? std::error_code() : renamed.error().code;
}

TEST(RenameNoReplace, RenamesOnlyWhereTheNameIsFree) {
    const testing::TempDir dir;
    write_file(dir.path() / "a" / "x.txt", "a");
    write_file(dir.path() / "b" / "x.txt", "b");
    EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "b"), std::errc::file_exists);
    EXPECT_EQ(read_file(dir.path() / "b" / "x.txt"), "b");
    EXPECT_FALSE(rename_no_replace(dir.path() / "a", dir.path() / "c"));
    EXPECT_EQ(read_file(dir.path() / "c" / "x.txt"), "a");
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

TEST(RenameNoReplace, AFileSystemThatRefusesTheFlagIsNamedAsLackingIt) {
    const testing::TempDir dir;
    fs::create_directories(dir.path() / "a");
    const testing::RefusedRenameFlags refused;
    const auto ec = rename_no_replace(dir.path() / "a", dir.path() / "c");
    EXPECT_EQ(ec, RenameLack::NoReplace);
    EXPECT_TRUE(ec.message().starts_with("the data folder's file system cannot rename")) << ec.message();
    EXPECT_NE(ec, std::errc::invalid_argument);
    EXPECT_TRUE(fs::exists(dir.path() / "a"));
    // A folder renamed below itself is the caller's mistake and keeps its text.
    EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "a" / "b"), std::errc::invalid_argument);
}

}  // namespace
}  // namespace tavrins::platform
