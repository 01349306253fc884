#include "tavrins/versioning/restore.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::InodeFlagGuard;
using testing::read_file;
using testing::TempDir;
using testing::tree_contents;
using testing::write_file;

using Tree = std::vector<std::pair<std::string, std::string>>;

class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override { open_store(tmp.path()); }

    void open_store(const fs::path& root) {
        auto opened = open_versioning_store(root / "ws");
        ASSERT_TRUE(opened.has_value());
        store = *opened;
        target = root / "ws" / "source";
        stage = store.versioning_root / "restore-stage";
        backup = store.versioning_root / "restore-backup";
    }

    // Records `files` (and the empty `folders`) as a checkpoint, then leaves
    // the target holding `now`.
    std::string checkpoint_of(const Tree& files, const Tree& now, const std::vector<std::string>& folders = {}) {
        fs::remove_all(target);
        for (const auto& [path, bytes] : files) write_file(target / path, bytes);
        for (const std::string& folder : folders) fs::create_directories(target / folder);
        const WorkspaceCheckpointContext ws{"ws", target, "ws-initial", "ws-initial"};
        const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 1; };
        auto created = create_local_checkpoint(store, ws, "base", clock);
        EXPECT_TRUE(created.has_value());
        fs::remove_all(target);
        for (const auto& [path, bytes] : now) write_file(target / path, bytes);
        return created ? created->manifest.id : "";
    }

    // Records the target as it stands.
    CheckpointManifest checkpoint_here() {
        const WorkspaceCheckpointContext ws{"ws", target, "ws-initial", "ws-initial"};
        const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 1; };
        auto created = create_local_checkpoint(store, ws, "here", clock);
        EXPECT_TRUE(created.has_value());
        return created ? created->manifest : CheckpointManifest{};
    }

    fs::path snapshot_of(const std::string& id) {
        return layout_of(store).file_trees / read_checkpoint_manifest(store, id).value().file_tree_ref;
    }

    TempDir tmp;
    VersioningStore store;
    fs::path target, stage, backup;
    TreeRemoval removal;
    const Tree saved{{"a.txt", "abc"}, {"docs/b.bin", std::string(30000, '\x07')}, {"docs/deep/c", ""}};
    const Tree later{{"a.txt", "edited"}, {"new.txt", "added later"}};
};

TEST_F(RestoreTest, RestoredTreeIsByteIdenticalAndNothingIsLeft) {
    const std::string id = checkpoint_of(saved, later);
    write_file(target / ".tavrins" / "imports" / "x.json", "{}");
    fs::create_symlink("a.txt", target / "link");

    auto restored = restore_checkpoint(store, id, target, removal);
    ASSERT_TRUE(restored.has_value()) << restored.error().message();
    EXPECT_EQ(restored->id, id);
    Tree expected = saved;
    expected.insert(expected.begin() + 3, {"link", "-> a.txt"});
    expected.insert(expected.begin(), {".tavrins/imports/x.json", "{}"});
    EXPECT_EQ(tree_contents(target), expected);
    EXPECT_EQ(file_tree_ref(target).value(), restored->file_tree_ref);
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_FALSE(fs::exists(backup));
    removal.wait_idle();
    EXPECT_TRUE(testing::replaced_trees(store).empty());
}

// No snapshot holds links: those of the tree being replaced stay, except
// where a restored file (or a folder of restored files) now stands at their
// place or above it, with the folders above them. Its empty folders, which
// the checkpoint's tree did not have, go.
TEST_F(RestoreTest, KeepsLinksWhereNoRestoredFileGoes) {
    const std::string id = checkpoint_of(saved, later);
    fs::create_symlink("a.txt", target / "to-a");
    fs::create_symlink("/nowhere", target / "dangling");
    fs::create_directories(target / "empty" / "inner");
    fs::create_directories(target / "gone" / "deeper");
    fs::create_symlink("../a.txt", target / "gone" / "deeper" / "up");
    ::chmod((target / "gone").c_str(), 0700);
    fs::remove(target / "a.txt");
    fs::create_directories(target / "a.txt");  // an empty folder where a restored file goes
    fs::create_symlink("x", target / "docs");  // a link where a folder of restored files goes
    fs::create_directories(target / "docs2");
    fs::create_symlink("b.bin", target / "docs2" / "b");

    ASSERT_TRUE(restore_checkpoint(store, id, target, removal).has_value());
    const Tree expected{{"a.txt", "abc"},    {"dangling", "-> /nowhere"}, {"docs/b.bin", std::string(30000, '\x07')},
                        {"docs/deep/c", ""}, {"docs2/b", "-> b.bin"},     {"gone/deeper/up", "-> ../a.txt"},
                        {"to-a", "-> a.txt"}};
    EXPECT_EQ(tree_contents(target), expected);
    EXPECT_FALSE(fs::exists(target / "empty"));
    struct stat st {};
    ASSERT_EQ(::stat((target / "gone").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_EQ(file_tree_ref(target).value(), read_checkpoint_manifest(store, id).value().file_tree_ref);
}

// Every folder below `root`, empty or not, by its relative path.
std::set<std::string> folders_below(const fs::path& root) {
    std::set<std::string> folders;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && !it->is_symlink()) folders.insert(fs::relative(it->path(), root).string());
    }
    return folders;
}

// A snapshot holds every folder of its tree, empty ones included: a restore
// gives back exactly the checkpoint's folders, in either direction, and two
// trees that differ only in a folder share a reference but not a snapshot.
TEST_F(RestoreTest, GivesBackExactlyTheCheckpointsFolders) {
    fs::remove_all(target);
    write_file(target / "a.txt", "abc");
    fs::create_directories(target / "keep");
    const CheckpointManifest first = checkpoint_here();
    write_file(target / "later" / "x.txt", "x");
    fs::create_directories(target / "later-empty" / "deep");
    fs::remove(target / "keep");
    const CheckpointManifest second = checkpoint_here();
    fs::remove_all(target / "later");
    const CheckpointManifest third = checkpoint_here();  // first's files, without keep/
    EXPECT_NE(third.file_tree_ref, first.file_tree_ref);
    EXPECT_EQ(tree_ref_of_snapshot(third.file_tree_ref), first.file_tree_ref);

    const struct {
        const CheckpointManifest& checkpoint;
        std::set<std::string> folders;
    } cases[] = {
        {first, {"keep"}}, {second, {"later", "later-empty", "later-empty/deep"}},
        {first, {"keep"}}, {third, {"later-empty", "later-empty/deep"}},
        {first, {"keep"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checkpoint.id);
        ASSERT_TRUE(restore_checkpoint(store, c.checkpoint.id, target, removal).has_value());
        EXPECT_EQ(folders_below(target), c.folders);
        EXPECT_EQ(file_tree_ref(target).value(), tree_ref_of_snapshot(c.checkpoint.file_tree_ref));
    }
}

// A snapshot whose digest manifest records no folders (written before
// manifests did) or that has no manifest may stand for trees whose empty
// folders differed: restoring it gives its own folders and keeps the
// replaced tree's empty ones, as restores always did. Once a new checkpoint
// is seen to have its files and the folders standing in it, the manifest
// records them, and a restore gives back exactly those.
TEST_F(RestoreTest, ASnapshotWithoutFolderRecordsKeepsTheReplacedTreesEmptyFolders) {
    fs::remove_all(target);
    write_file(target / "a.txt", "abc");
    fs::create_directories(target / "keep");
    const CheckpointManifest old = checkpoint_here();
    testing::write_files_only_manifest(store, old.file_tree_ref);
    ASSERT_FALSE(read_recorded_tree(store, old.file_tree_ref).value().folders.has_value());
    const auto restore_with_stray = [&](const CheckpointManifest& checkpoint) {
        fs::create_directories(target / "stray");
        fs::remove(target / "keep");
        EXPECT_TRUE(restore_checkpoint(store, checkpoint.id, target, removal).has_value());
        EXPECT_EQ(tree_contents(target), (Tree{{"a.txt", "abc"}}));
        return folders_below(target);
    };
    EXPECT_EQ(restore_with_stray(old), (std::set<std::string>{"keep", "stray"}));

    fs::remove(target / "stray");
    const CheckpointManifest again = checkpoint_here();
    EXPECT_EQ(again.file_tree_ref, old.file_tree_ref);
    EXPECT_EQ(read_recorded_tree(store, old.file_tree_ref).value().folders, (std::vector<fs::path>{"keep"}));
    EXPECT_EQ(restore_with_stray(again), (std::set<std::string>{"keep"}));

    fs::remove(tree_digests_path(store, old.file_tree_ref));
    EXPECT_EQ(restore_with_stray(old), (std::set<std::string>{"keep", "stray"}));
}

// A snapshot whose manifest records its folders but not their modes (written
// before modes were) restores them as they are made, as restores always did,
// and is never taken for a tree whose folders have other modes: that tree
// gets a snapshot of its own, which restores its modes.
TEST_F(RestoreTest, ASnapshotWithoutFolderModesRestoresFoldersAsTheyAreMade) {
    const auto mode_of = [&](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    // Folders made under the usual mask, whatever the test runs under.
    const struct MaskGuard {
        mode_t before = ::umask(022);
        ~MaskGuard() { ::umask(before); }
    } mask;
    constexpr unsigned as_made = 0755;
    fs::remove_all(target);
    write_file(target / "private" / "a.txt", "abc");
    const CheckpointManifest made_as_ever = checkpoint_here();
    testing::write_manifest_without_folder_modes(store, made_as_ever.file_tree_ref);
    ASSERT_FALSE(read_recorded_tree(store, made_as_ever.file_tree_ref).value().folder_modes.has_value());

    ASSERT_EQ(::chmod((target / "private").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0711), 0);
    const CheckpointManifest kept = checkpoint_here();
    EXPECT_NE(kept.file_tree_ref, made_as_ever.file_tree_ref);
    EXPECT_EQ(tree_ref_of_snapshot(kept.file_tree_ref), made_as_ever.file_tree_ref);

    const struct {
        const CheckpointManifest& checkpoint;
        unsigned folder;
        unsigned root;
    } cases[] = {{made_as_ever, as_made, as_made}, {kept, 0700, 0711}, {made_as_ever, as_made, as_made}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checkpoint.file_tree_ref);
        ASSERT_TRUE(restore_checkpoint(store, c.checkpoint.id, target, removal).has_value());
        EXPECT_EQ(mode_of(target / "private"), c.folder);
        EXPECT_EQ(mode_of(target), c.root);
        EXPECT_EQ(read_file(target / "private" / "a.txt"), "abc");
    }
}

TEST_F(RestoreTest, MissingTargetIsCreatedWithoutABackup) {
    const std::string id = checkpoint_of(saved, {});
    fs::remove_all(target);
    ASSERT_TRUE(restore_checkpoint(store, id, target, removal).has_value());
    EXPECT_EQ(tree_contents(target), saved);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(RestoreTest, TamperedSnapshotLeavesTheTargetAndNoStage) {
    const std::string id = checkpoint_of(saved, later);
    write_file(snapshot_of(id) / "a.txt", "abd");
    auto r = restore_checkpoint(store, id, target, removal);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "invalid versioning layout: staged restore hash did not match manifest");
    EXPECT_EQ(tree_contents(target), later);
    EXPECT_FALSE(fs::exists(stage));
}

// The folders a snapshot records prove its folders as the reference proves
// its files: a folder gone from it or added to it is damage.
TEST_F(RestoreTest, ASnapshotWhoseFoldersChangedLeavesTheTargetAndNoStage) {
    const std::string id = checkpoint_of(saved, later, {"empty"});
    const std::function<void(const fs::path&)> damages[] = {
        [](const fs::path& snapshot) { fs::remove(snapshot / "empty"); },
        [](const fs::path& snapshot) { fs::create_directories(snapshot / "added"); },
    };
    for (const auto& damage : damages) {
        const fs::path snapshot = snapshot_of(id);
        fs::remove_all(snapshot / "added");
        fs::create_directories(snapshot / "empty");
        damage(snapshot);
        auto r = restore_checkpoint(store, id, target, removal);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "invalid versioning layout: staged restore hash did not match manifest");
        EXPECT_EQ(tree_contents(target), later);
        EXPECT_FALSE(fs::exists(stage));
    }
}

TEST_F(RestoreTest, RefusesIncompleteOrSnapshotlessCheckpoints) {
    const std::string id = checkpoint_of(saved, later);
    const fs::path snapshot = snapshot_of(id);
    fs::remove_all(snapshot);
    auto missing = restore_checkpoint(store, id, target, removal);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "invalid versioning layout: missing file tree snapshot: " + snapshot.string());

    auto unknown = restore_checkpoint(store, "no-such-checkpoint", target, removal);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind(), VersioningError::Kind::Io);
    auto no_id = restore_checkpoint(store, "", target, removal);
    ASSERT_FALSE(no_id.has_value());
    EXPECT_EQ(no_id.error().message(), "invalid versioning layout: invalid checkpoint id: ");
    EXPECT_EQ(tree_contents(target), later);
}

// What a restore interrupted before, between and after its two moves leaves:
// the next restore must finish from each state with the checkpoint's tree
// and clear every leftover.
TEST_F(RestoreTest, RecoversFromEveryInterruptionOfAnEarlierRestore) {
    const std::string id = checkpoint_of(saved, later);
    struct Case {
        const char* moment;
        bool target_present;
        bool stage_present;
        bool backup_present;
    };
    const Case cases[] = {
        {"before the first move", true, true, true},
        {"between the moves", false, true, true},
        {"after the second move", true, false, true},
        {"stage only", true, true, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(target);
        fs::remove_all(stage);
        fs::remove_all(backup);
        if (c.stage_present) write_file(stage / "a.txt", "half a stage");
        if (c.backup_present) write_file(backup / "a.txt", "an old tree");
        if (c.target_present) write_file(target / "a.txt", "present");

        auto r = restore_checkpoint(store, id, target, removal);
        ASSERT_TRUE(r.has_value()) << c.moment << ": " << r.error().message();
        EXPECT_EQ(tree_contents(target), saved) << c.moment;
        EXPECT_FALSE(fs::exists(stage)) << c.moment;
        EXPECT_FALSE(fs::exists(backup)) << c.moment;
        removal.wait_idle();
        EXPECT_TRUE(testing::replaced_trees(store).empty()) << c.moment;
    }
}

// A target whose only copy an interrupted restore left in the backup is the
// user's data: it comes back before anything is cleared, even when the
// restore then fails.
TEST_F(RestoreTest, OldTreeLeftOnlyInTheBackupIsPutBackFirst) {
    const std::string id = checkpoint_of(saved, later);
    fs::rename(target, backup);
    write_file(snapshot_of(id) / "a.txt", "abd");
    ASSERT_FALSE(restore_checkpoint(store, id, target, removal).has_value());
    EXPECT_EQ(tree_contents(target), later);
    EXPECT_FALSE(fs::exists(backup));
}

// Files of this process may grow to `bytes` and no further, as on a disk
// that is nearly full, while the guard lives; root is bound by it too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &original_);
        signal_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, original_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &original_);
        ::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit original_{};
    sighandler_t signal_ = SIG_DFL;
};

// A stage that cannot be made whole gives its space back at once: the
// restore fails, the target is as it was, and no partial stage stays.
TEST_F(RestoreTest, AStageThatCannotBeMadeWholeIsRemoved) {
    const std::string id = checkpoint_of(saved, later);
    std::expected<CheckpointManifest, VersioningError> r;
    {
        const FileSizeLimit nearly_full(16384);  // docs/b.bin has 30000 bytes
        r = restore_checkpoint(store, id, target, removal);
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VersioningError::Kind::Io);
    EXPECT_EQ(r.error().io_code(), std::errc::file_too_large);
    EXPECT_EQ(tree_contents(target), later);
    EXPECT_FALSE(fs::exists(stage));
}

// What a killed restore or keep left is the start's to remove; what a
// reclaim kept is not.
TEST_F(RestoreTest, TheStartTakesALeftStageAndAHalfMadeKeep) {
    const std::string id = checkpoint_of(saved, later);
    write_file(stage / "a.txt", "half a stage");
    write_file(store.versioning_root / "reclaim-kept-draft" / ".tavrins" / "x", "half kept");
    write_file(store.versioning_root / "reclaim-kept" / ".tavrins" / "x", "kept");
    sweep_interrupted_restores(store, target, removal);
    removal.wait_idle();
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_FALSE(fs::exists(store.versioning_root / "reclaim-kept-draft"));
    EXPECT_TRUE(testing::replaced_trees(store).empty());
    EXPECT_EQ(read_file(store.versioning_root / "reclaim-kept" / ".tavrins" / "x"), "kept");
    EXPECT_EQ(tree_contents(target), later);
}

// A tree that goes (a reclaimed copy) and comes back by a restore into its
// missing place keeps what no snapshot holds: ".tavrins" entries at any
// depth and links, in folders with their modes; its folders are the
// checkpoint's, empty ones included. Once the restore is done nothing stays
// kept. A tree still in place when a restore comes has its own entries, and
// what was kept before is dropped.
TEST_F(RestoreTest, WhatNoSnapshotHoldsComesBackWhereTheTreeWasRemoved) {
    const fs::path kept = store.versioning_root / "reclaim-kept";
    const std::string id = checkpoint_of(saved, saved, {"empty/inner"});
    write_file(target / ".tavrins" / "notes.txt", "client notes");
    write_file(target / "docs" / ".tavrins" / "x.txt", "nested");
    fs::create_symlink("a.txt", target / "to-a");
    fs::create_directories(target / "links");
    ::chmod((target / "links").c_str(), 0700);
    fs::create_symlink("../a.txt", target / "links" / "up");
    fs::create_directories(target / "later-empty");
    const Tree whole = tree_contents(target);

    ASSERT_TRUE(keep_unrecorded_entries(store, target).has_value());
    fs::remove_all(target);
    auto restored = restore_checkpoint(store, id, target, removal);
    ASSERT_TRUE(restored.has_value()) << restored.error().message();
    EXPECT_EQ(tree_contents(target), whole);
    struct stat st {};
    ASSERT_EQ(::stat((target / "links").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_TRUE(fs::is_directory(target / "empty" / "inner"));
    EXPECT_FALSE(fs::exists(target / "later-empty"));
    EXPECT_FALSE(fs::exists(kept));

    ASSERT_TRUE(keep_unrecorded_entries(store, target).has_value());
    fs::remove_all(target / ".tavrins");
    ASSERT_TRUE(restore_checkpoint(store, id, target, removal).has_value());
    EXPECT_FALSE(fs::exists(target / ".tavrins"));
    EXPECT_FALSE(fs::exists(kept));
}

bool same_file_system(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// The target cannot be moved aside when it lies on another file system.
TEST_F(RestoreTest, TargetThatCannotBeMovedAsideIsUntouched) {
    if (!fs::is_directory("/dev/shm") || same_file_system("/dev/shm", tmp.path())) {
        GTEST_SKIP() << "needs a second file system";
    }
    const std::string id = checkpoint_of(saved, later);
    TempDir elsewhere("/dev/shm");
    const fs::path foreign = elsewhere.path() / "source";
    for (const auto& [path, bytes] : later) write_file(foreign / path, bytes);

    auto r = restore_checkpoint(store, id, foreign, removal);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VersioningError::Kind::Io);
    EXPECT_EQ(r.error().io_code(), std::errc::cross_device_link);
    EXPECT_EQ(tree_contents(foreign), later);
    EXPECT_EQ(tree_contents(stage), saved);
}

// An append-only versioning root lets the target move in as the backup but
// lets nothing move out: the swap fails and so does moving the old tree
// back. The old tree then survives in the backup, and the next restore
// brings it back before it starts. Root is bound by this flag too.
TEST_F(RestoreTest, FailedSwapKeepsTheOldTreeForTheNextRestore) {
    const std::string id = checkpoint_of(saved, later);
    InodeFlagGuard append_only(store.versioning_root, FS_APPEND_FL);
    if (!append_only.ok()) GTEST_SKIP() << "cannot set the append-only flag here";

    auto r = restore_checkpoint(store, id, target, removal);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VersioningError::Kind::Io);
    EXPECT_EQ(r.error().io_code(), std::errc::operation_not_permitted);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(tree_contents(backup), later);
    EXPECT_EQ(tree_contents(stage), saved);

    append_only.release();
    auto again = restore_checkpoint(store, id, target, removal);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(tree_contents(target), saved);
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_FALSE(fs::exists(backup));
    removal.wait_idle();
    EXPECT_TRUE(testing::replaced_trees(store).empty());
}

// Once the swap is done, a replaced tree that cannot be removed is no failure.
TEST_F(RestoreTest, BackupThatWillNotGoAwayDoesNotFailTheRestore) {
    const std::string id = checkpoint_of(saved, later);
    InodeFlagGuard immutable(target / "new.txt", FS_IMMUTABLE_FL);
    if (!immutable.ok()) GTEST_SKIP() << "cannot set the immutable flag here";

    auto r = restore_checkpoint(store, id, target, removal);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(tree_contents(target), saved);
    EXPECT_FALSE(fs::exists(stage));
    removal.wait_idle();
    const auto left = testing::replaced_trees(store);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::exists(left[0] / "new.txt"));
    immutable.moved_to(left[0] / "new.txt");
}

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every snapshot still holds the tree its name says.
void expect_snapshots_intact(const VersioningStore& store) {
    for (const auto& entry : fs::directory_iterator(layout_of(store).file_trees)) {
        if (!entry.is_directory() || entry.path().filename().string().starts_with(".")) continue;
        EXPECT_EQ(file_tree_ref(entry.path()).value(), entry.path().filename().string()) << entry.path();
    }
}

// A file the replaced tree holds unchanged (same bytes, same mode) becomes a
// link to that file, anything else comes out of the store as a copy; either
// way no restored file shares an inode with the store, so writing into the
// restored tree leaves every snapshot as it was.
TEST_F(RestoreTest, UnchangedFilesAreLinkedFromTheReplacedTreeAndNeverFromTheStore) {
    const std::string id = checkpoint_of(saved, {});
    const Tree current{{"a.txt", "abc"}, {"docs/b.bin", std::string(30000, '\x07')}, {"moved/c", ""}, {"x", "new"}};
    for (const auto& [path, bytes] : current) write_file(target / path, bytes);
    ::chmod((target / "a.txt").c_str(), 0600);  // same bytes, other mode: copied
    // The checkpoint reads the tree once its files have settled, so the stat
    // cache it writes vouches for each of them.
    const WorkspaceCheckpointContext ws{"ws", target, "ws-initial", id};
    const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 2; };
    ASSERT_TRUE(create_local_checkpoint(store, ws, "current", clock).has_value());
    const ino_t a_before = inode_of(target / "a.txt");
    const ino_t b_before = inode_of(target / "docs" / "b.bin");
    const ino_t c_before = inode_of(target / "moved" / "c");

    ASSERT_TRUE(restore_checkpoint(store, id, target, removal).has_value());
    EXPECT_EQ(tree_contents(target), saved);
    EXPECT_EQ(inode_of(target / "docs" / "b.bin"), b_before);       // same path, same bytes
    EXPECT_EQ(inode_of(target / "docs" / "deep" / "c"), c_before);  // moved back
    EXPECT_NE(inode_of(target / "a.txt"), a_before);
    struct stat st {};
    ASSERT_EQ(::stat((target / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // The replaced tree is still being removed under the store.
    removal.wait_idle();
    std::set<ino_t> stored;
    for (const auto& entry : fs::recursive_directory_iterator(store.versioning_root)) stored.insert(inode_of(entry));
    for (const auto& [path, bytes] : saved) {
        ASSERT_EQ(::stat((target / path).c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << path;
        EXPECT_FALSE(stored.contains(st.st_ino)) << path;
        write_file(target / path, "written after the restore");
    }
    expect_snapshots_intact(store);
}

// A restore leaves the stat cache vouching for every file it wrote, linked or
// copied, so the next checkpoint reads nothing; and what it vouches for is
// what a fresh read gives.
TEST_F(RestoreTest, TheStatCacheVouchesForWhatARestoreWrote) {
    const std::string id = checkpoint_of(saved, {});
    for (const auto& [path, bytes] : later) write_file(target / path, bytes);
    write_file(target / "docs" / "b.bin", std::string(30000, '\x07'));  // unchanged: linked back
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const WorkspaceCheckpointContext ws{"ws", target, "ws-initial", id};
    const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 2; };
    ASSERT_TRUE(create_local_checkpoint(store, ws, "current", clock).has_value());
    const ino_t linked = inode_of(target / "docs" / "b.bin");

    ASSERT_TRUE(restore_checkpoint(store, id, target, removal).has_value());
    EXPECT_EQ(inode_of(target / "docs" / "b.bin"), linked);
    auto named = fingerprint_source_tree(store, target);
    ASSERT_TRUE(named.has_value()) << named.error().message();
    EXPECT_TRUE(named->from_cache);
    EXPECT_EQ(named->ref, file_tree_ref(target).value());
    fs::remove(store.versioning_root / "tree-stat-cache");
    EXPECT_EQ(named->files, fingerprint_source_tree(store, target).value().files);
}

// Without a stat cache that vouches for the target, nothing is linked.
TEST_F(RestoreTest, FilesNoCacheVouchesForAreCopied) {
    const std::string id = checkpoint_of(saved, saved);  // the target is rewritten after the checkpoint
    const ino_t before = inode_of(target / "docs" / "b.bin");
    ASSERT_TRUE(restore_checkpoint(store, id, target, removal).has_value());
    EXPECT_EQ(tree_contents(target), saved);
    EXPECT_NE(inode_of(target / "docs" / "b.bin"), before);
}

// Restore gives back each file's bytes and the mode it was recorded with,
// whether the file is copied (other bytes, other mode) or linked (unchanged).
TEST_F(RestoreTest, GivesBackExactBytesAndModes) {
    const std::map<std::string, mode_t> modes{{"a.txt", 0600}, {"docs/b.bin", 0755}, {"docs/deep/c", 0444}};
    fs::remove_all(target);
    for (const auto& [path, bytes] : saved) write_file(target / path, bytes);
    for (const auto& [path, mode] : modes) ::chmod((target / path).c_str(), mode);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const WorkspaceCheckpointContext ws{"ws", target, "ws-initial", "ws-initial"};
    const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 3; };
    auto recorded = create_local_checkpoint(store, ws, "modes", clock);
    ASSERT_TRUE(recorded.has_value());
    write_file(target / "a.txt", "other bytes");
    ::chmod((target / "docs" / "b.bin").c_str(), 0640);

    ASSERT_TRUE(restore_checkpoint(store, recorded->manifest.id, target, removal).has_value());
    EXPECT_EQ(tree_contents(target), saved);
    for (const auto& [path, mode] : modes) {
        struct stat st {};
        ASSERT_EQ(::stat((target / path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
}

// Snapshot files are read-only: with the permission checks that bind an
// ordinary user, no way of opening one for writing succeeds.
TEST_F(RestoreTest, ASnapshotFileCannotBeOpenedForWriting) {
    const std::string id = checkpoint_of(saved, later);
    const fs::path snapshot = snapshot_of(id);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drop the capabilities that let root write whatever the mode says.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) ::_exit(10);
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_FOWNER}) data[0].effective &= ~(1u << cap);
        if (::syscall(SYS_capset, &header, data) != 0) ::_exit(11);
        int opened = 0;
        for (const auto& entry : fs::recursive_directory_iterator(snapshot)) {
            if (!entry.is_regular_file()) continue;
            for (const int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_TRUNC, O_WRONLY | O_APPEND}) {
                const int fd = ::open(entry.path().c_str(), flags | O_CLOEXEC);
                if (fd >= 0 || errno != EACCES) ++opened;
                if (fd >= 0) ::close(fd);
            }
        }
        ::_exit(opened == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file_tree_ref(snapshot).value(), read_checkpoint_manifest(store, id).value().file_tree_ref);
}

class ResolveTest : public RestoreTest {
protected:
    const WorkspaceCheckpointContext ws{"ws", tmp.path() / "ws" / "source", "ws-initial", "ws-current"};
    std::string resolve(std::string_view text) {
        auto r = resolve_checkpoint_ref(store, ws, text);
        EXPECT_TRUE(r.has_value()) << text;
        return r.value_or("<error>");
    }
};

TEST_F(ResolveTest, KeywordsPrefixSavePointsAndBareIds) {
    const std::string id = checkpoint_of(saved, later);
    for (const char* name : {"current", "initial", "Current", "Draft"}) {
        ASSERT_TRUE(create_save_point(store, {name, id, "ws", "o", OplogKind::ManualEdit, 1, "a"}).has_value());
    }
    const std::pair<std::string_view, std::string> cases[] = {
        {"current", "ws-current"},
        {"initial", "ws-initial"},
        {" \t current\n", "ws-current"},
        {"Current", id},
        {"Draft", id},
        {"\xE3\x80\x80"
         "Draft ",
         id},
        {"checkpoint:Draft", "Draft"},
        {"checkpoint: spaced", " spaced"},
        {"checkpoint:", ""},
        {"Checkpoint:x", "Checkpoint:x"},
        {"a/b", "a/b"},
        {"cp-unknown", "cp-unknown"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(resolve(text), expected) << text;

    for (const std::string_view blank : {"", "   ", "\xC2\xA0\n"}) {
        auto r = resolve_checkpoint_ref(store, ws, blank);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), VersioningRefusal::BlankCheckpointRef);
    }
    auto empty_id = restore_checkpoint(store, resolve("checkpoint:"), target, removal);
    EXPECT_FALSE(empty_id.has_value());
}

}  // namespace
}  // namespace tavrins::versioning
