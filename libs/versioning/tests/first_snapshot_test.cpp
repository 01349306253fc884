// A managed copy and its first snapshot from one read of the source: the
// same copy and the same snapshot as copying and then checkpointing give.
#include "tavrins/versioning/first_snapshot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::tree_contents;
using testing::write_file;

// Names that the copy leaves out; the snapshot is that of the copy and so lacks them too.
constexpr std::string_view kLeftOut[] = {"node_modules"};

// lstat looks at the entry itself, so a symlink is not followed. On failure the test is marked as
// failed and a zeroed struct comes back.
struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

class FirstSnapshotTest : public testing::StoreTest {
protected:
    // The base class builds tmp before this member, so its path can be used here. The folder
    // itself does not exist until a test writes to it.
    fs::path origin = tmp.path() / "origin";
};

TEST_F(FirstSnapshotTest, CopiesOnceAndStoresTheSnapshotOfTheCopy) {
    write_file(origin / "a.txt", "alpha");
    write_file(origin / "docs" / "b.bin", std::string(300000, '\x02'));  // read in several pieces
    write_file(origin / "docs" / "empty", "");
    write_file(origin / "docs.txt", "sorts after the folder");
    write_file(origin / ".tavrins" / "imports" / "batch.json", "{}");
    write_file(origin / "node_modules" / "pkg" / "index.js", "left out");
    fs::create_directories(origin / "empty-folder");
    fs::create_symlink("a.txt", origin / "link");
    // Opening a pipe for reading blocks until a writer comes, so the copy has to skip it by its
    // type.
    ASSERT_EQ(::mkfifo((origin / "pipe").c_str(), 0600), 0);
    ::chmod((origin / "docs" / "b.bin").c_str(), 0750);

    ASSERT_TRUE(copy_folder_with_first_snapshot(store, origin, source, kLeftOut).has_value());
    auto expected = tree_contents(origin);
    std::erase_if(expected,
                  [](const auto& entry) { return entry.first.starts_with("node_modules") || entry.first == "link"; });
    EXPECT_EQ(tree_contents(source), expected);
    EXPECT_TRUE(fs::is_directory(source / "empty-folder"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(source / "pipe")));
    EXPECT_EQ(stat_of(source / "docs" / "b.bin").st_mode & 07777, 0750u);

    // The snapshot is the one a checkpoint of the copy names, read-only and
    // sharing no inode with the copy; the checkpoint reads nothing for it.
    const std::string ref = file_tree_ref(source).value();
    const fs::path snapshot = layout_of(store).file_trees / ref;
    EXPECT_EQ(file_tree_ref(snapshot).value(), ref);
    // A shared inode would mean a hard link, and an edit of the managed copy could then change the
    // stored snapshot.
    std::set<ino_t> managed_inodes;
    for (const auto& entry : fs::recursive_directory_iterator(source)) managed_inodes.insert(stat_of(entry).st_ino);
    for (const auto& entry : fs::recursive_directory_iterator(snapshot)) {
        if (!entry.is_regular_file()) continue;
        // The mode is 0444 for "b.bin" as well, though its managed copy has 0750.
        EXPECT_EQ(stat_of(entry).st_mode & 07777, 0444u) << entry.path();
        EXPECT_FALSE(managed_inodes.contains(stat_of(entry).st_ino)) << entry.path();
    }
    auto named = fingerprint_source_tree(store, source);
    ASSERT_TRUE(named.has_value());
    EXPECT_TRUE(named->from_cache);
    EXPECT_EQ(named->ref, ref);
    // Without the cache the files are read again; their digests must equal those gathered during
    // the copy and those in the digest manifest.
    fs::remove(store.versioning_root / "tree-stat-cache");
    const auto fresh = fingerprint_source_tree(store, source).value();
    EXPECT_EQ(named->files, fresh.files);
    EXPECT_EQ(read_tree_digests(store, ref).value(), fresh.files);

    const WorkspaceCheckpointContext ws{"ws", source, "", ""};
    const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 1; };
    auto first = create_local_checkpoint(store, ws, "import", clock);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->manifest.file_tree_ref, ref);
    write_file(source / "a.txt", "edited in the managed copy");
    EXPECT_EQ(file_tree_ref(snapshot).value(), ref);
}

// The first snapshot's read keeps resumes along its stream: an edit of the
// copy's last file is hashed on from the last of them.
TEST_F(FirstSnapshotTest, KeepsResumesThatTheNextFingerprintGoesOnFrom) {
    // 30 files of 100000 bytes hold 3000000 bytes. The two-digit names keep path order equal to
    // number order, so "f29.bin" is the last file and the 2900000 bytes before it are untouched by
    // the edit.
    for (int i = 0; i < 30; ++i) write_file(origin / fmt::format("f{:02}.bin", i), std::string(100'000, 'a' + i % 26));
    ASSERT_TRUE(copy_folder_with_first_snapshot(store, origin, source, kLeftOut).has_value());
    const auto cache = read_tree_stat_cache(store);
    ASSERT_TRUE(cache.has_value());
    EXPECT_GE(cache->resumes.size(), 2U);
    write_file(source / "f29.bin", "edited after the copy");
    // file_tree_ref is given no store and so no cache; it hashes the whole copy and serves as the
    // check on the resumed result.
    EXPECT_EQ(fingerprint_source_tree(store, source).value().ref, file_tree_ref(source).value());
}

TEST_F(FirstSnapshotTest, AnEmptySourceGivesTheEmptyTree) {
    fs::create_directories(origin / "only" / "folders");
    ASSERT_TRUE(copy_folder_with_first_snapshot(store, origin, source, kLeftOut).has_value());
    // Folders do not enter the reference, so this is the empty tree's, yet the snapshot still
    // holds the folders themselves.
    const std::string empty = std::string(kFileTreeRefPrefix) + "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    EXPECT_TRUE(fs::is_directory(layout_of(store).file_trees / empty / "only" / "folders"));
    EXPECT_TRUE(fs::is_directory(source / "only" / "folders"));
}

TEST_F(FirstSnapshotTest, AnUnreadableSourceFileFailsAndStoresNoSnapshot) {
    write_file(origin / "a.txt", "alpha");
    write_file(origin / "secret.txt", "no");
    ::chmod((origin / "secret.txt").c_str(), 0);
    // Root can read the file in spite of mode 0; the copy would then succeed and the test could
    // not show the failure.
    if (::access((origin / "secret.txt").c_str(), R_OK) == 0) GTEST_SKIP() << "modes do not bind this user";
    EXPECT_FALSE(copy_folder_with_first_snapshot(store, origin, source, kLeftOut).has_value());
    // "a.txt" is readable and could be stored before the failure, so whatever is left here, a
    // temporary copy included, fails the test.
    for (const auto& entry : fs::directory_iterator(layout_of(store).file_trees)) {
        ADD_FAILURE() << "left in the store: " << entry.path();
    }
}

}  // namespace
}  // namespace tavrins::versioning
