// Folders keep their setgid and sticky bits as they keep their permission
// bits: through the copy a workspace is made from, its save points and its
// restores.
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/first_snapshot.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/restore.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::write_file;

struct FolderCase {
    const char* folder;
    mode_t mode;
};

// An office's group share, a shared drop folder, a private group share.
constexpr FolderCase kCases[] = {{"group", 02775}, {"drop", 01777}, {"private/inner", 02770}};

mode_t mode_of(const fs::path& folder) {
    struct stat st {};
    EXPECT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    return st.st_mode & 07777;
}

void set_modes(const fs::path& root, mode_t (*mode)(const FolderCase&)) {
    for (const FolderCase& c : kCases) ASSERT_EQ(::chmod((root / c.folder).c_str(), mode(c)), 0) << c.folder;
}

class FolderModeBitsTest : public testing::StoreTest {};

TEST_F(FolderModeBitsTest, SetgidAndStickyBitsGoThroughCreateSavePointAndRestore) {
    const fs::path origin = tmp.path() / "origin";
    for (const FolderCase& c : kCases) write_file(origin / c.folder / "file.txt", c.folder);
    set_modes(origin, [](const FolderCase& c) { return c.mode; });
    for (const FolderCase& c : kCases) {
        // Where the file system or the process cannot set them, there is nothing to keep.
        if (mode_of(origin / c.folder) != c.mode) GTEST_SKIP() << "cannot set mode " << std::oct << c.mode;
    }

    ASSERT_TRUE(copy_folder_with_first_snapshot(store, origin, source, {}).has_value());
    for (const FolderCase& c : kCases) EXPECT_EQ(mode_of(source / c.folder), c.mode) << "created " << c.folder;

    const WorkspaceCheckpointContext workspace{"ws", source, "", ""};
    const auto clock = [] { return std::expected<std::int64_t, platform::PlatformError>(1767225600000); };
    auto saved = create_local_checkpoint(store, workspace, "save-point", clock);
    ASSERT_TRUE(saved.has_value());

    // The bits dropped in the copy come back from the save point's restore.
    set_modes(source, [](const FolderCase&) -> mode_t { return 0755; });
    write_file(source / "group" / "file.txt", "edited");
    ASSERT_TRUE(restore_checkpoint(store, saved->manifest.id, source, removal).has_value());
    for (const FolderCase& c : kCases) EXPECT_EQ(mode_of(source / c.folder), c.mode) << "restored " << c.folder;
}

}  // namespace
}  // namespace tavrins::versioning
