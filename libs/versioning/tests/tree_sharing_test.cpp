// Snapshots that share unchanged files, and the stat cache that names an
// unchanged tree without reading it: neither may ever change an answer.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/write_recorder.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/diff.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/read_seams.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::tree_contents;
using testing::write_file;

// The digest manifest of `ref` names the files and digests of `files`
// (modes are those of the first tree stored under the reference).
void expect_digests_of(const VersioningStore& store, const std::string& ref, const TreeDigests& files) {
    const auto recorded = read_tree_digests(store, ref);
    ASSERT_TRUE(recorded.has_value()) << ref;
    ASSERT_EQ(recorded->size(), files.size()) << ref;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ((*recorded)[i].relative, files[i].relative);
        EXPECT_EQ((*recorded)[i].size, files[i].size);
        EXPECT_EQ((*recorded)[i].digest, files[i].digest) << files[i].relative;
    }
}

class TreeSharingTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        write_file(source / "a.txt", "alpha");
        write_file(source / "docs" / "b.txt", "bravo");
        write_file(source / "docs" / "c.txt", std::string(20000, 'c'));
    }

    std::expected<CreatedCheckpoint, LocalCheckpointError> make_checkpoint() const {
        const WorkspaceCheckpointContext ws{"ws", source, "ws-initial", current};
        const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 1; };
        return create_local_checkpoint(store, ws, "b", clock);
    }

    CheckpointManifest checkpoint() {
        auto made = make_checkpoint();
        EXPECT_TRUE(made.has_value());
        current = made->manifest.id;
        return made->manifest;
    }
    fs::path snapshot(const CheckpointManifest& m) { return layout_of(store).file_trees / m.file_tree_ref; }
    static ino_t inode(const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Every regular file below `root` with its permission bits.
    static std::map<std::string, unsigned> file_modes(const fs::path& root) {
        std::map<std::string, unsigned> out;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                out[entry.path().lexically_relative(root).string()] =
                    static_cast<unsigned>(entry.status().permissions());
            }
        }
        return out;
    }

    std::string current = "ws-initial";
};

// Each edit after a first fingerprint: the reference through the cache (and
// the snapshot it shares with) is the one a fresh full read gives, and a
// restore of it gives the bytes and the files' modes back. A tree whose
// files differ from a snapshot's only in their modes has that reference but
// a snapshot of its own.
TEST_F(TreeSharingTest, ReferencesAreThoseOfAFreshReadWhateverTheEdit) {
    const auto same_second = [&] { write_file(source / "a.txt", "ALPHA"); };
    const struct {
        const char* edit;
        std::function<void()> apply;
    } cases[] = {
        {"nothing", [] {}},
        {"edit within the same second", same_second},
        {"same-size edit with the old times put back",
         [&] {
             struct stat st {};
             ::stat((source / "docs" / "b.txt").c_str(), &st);
             write_file(source / "docs" / "b.txt", "BRAVO");
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::utimensat(AT_FDCWD, (source / "docs" / "b.txt").c_str(), times, 0);
         }},
        {"touch without change", [&] { ::utimensat(AT_FDCWD, (source / "a.txt").c_str(), nullptr, 0); }},
        {"rename", [&] { fs::rename(source / "docs" / "c.txt", source / "docs" / "moved.txt"); }},
        {"mode change", [&] { fs::permissions(source / "a.txt", fs::perms::owner_read); }},
        {"a file replaced by a folder",
         [&] {
             fs::remove(source / "a.txt");
             write_file(source / "a.txt" / "inner.txt", "inside");
         }},
        {"an empty file", [&] { write_file(source / "empty.txt", ""); }},
        {"a corrupt cache", [&] { write_file(store.versioning_root / "tree-stat-cache", "garbage"); }},
        {"a cache damaged in a digest",
         [&] {
             const fs::path cache = store.versioning_root / "tree-stat-cache";
             std::string bytes = read_file(cache);
             // The last recorded file's digest, before the resume count and the checksum.
             bytes[bytes.size() - 4 - 8 - 1] ^= 0x01;
             write_file(cache, bytes);
             write_file(source / "docs" / "fresh.txt", "beside the damaged entry");
         }},
        {"the replaced snapshot's digest manifest missing",
         [&] {
             fs::remove(tree_digests_path(store, read_checkpoint_manifest(store, current).value().file_tree_ref));
             write_file(source / "docs" / "b.txt", "after the manifest went");
         }},
        {"the replaced snapshot's digest manifest corrupt",
         [&] {
             write_file(tree_digests_path(store, read_checkpoint_manifest(store, current).value().file_tree_ref),
                        "tavrins-file-digests-1\ngarbage");
             write_file(source / "docs" / "b.txt", "after the manifest broke");
         }},
        // Read in several pieces, and more files than are read ahead at once.
        {"a large file edited",
         [&] { write_file(source / "docs" / "c.txt", std::string((1 << 20) + 3, 'x') + "end"); }},
        {"a file that fills its read buffers exactly",
         [&] { write_file(source / "docs" / "b.txt", std::string(std::size_t{2} << 16, 'b')); }},
        {"many small files",
         [&] {
             for (int i = 0; i < 150; ++i) write_file(source / "many" / ("f" + std::to_string(i)), std::to_string(i));
         }},
        // Path order is by components and unsigned bytes, not by whole texts.
        {"names that sort apart from their whole texts",
         [&] {
             write_file(source / "docs.txt", "beside the folder");
             write_file(source / "docs-x" / "z.txt", "z");
             write_file(source / "\xc3\xa9t\xc3\xa9.txt", "high bytes");
             write_file(source / "Docs" / "upper.txt", "upper case first");
         }},
        {"a 0-byte tree",
         [&] {
             fs::remove_all(source);
             fs::create_directories(source);
         }},
    };
    // No wait makes the files old enough for the cache to trust: a
    // checkpoint reads them once they have settled, so the cache it writes
    // is newer than each of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        const CheckpointManifest before = checkpoint();
        c.apply();
        const auto expected_files = tree_contents(source);
        const auto expected_modes = file_modes(source);
        const CheckpointManifest after = checkpoint();
        EXPECT_EQ(tree_ref_of_snapshot(after.file_tree_ref), file_tree_ref(source).value());
        EXPECT_EQ(file_tree_ref(snapshot(after)).value(), tree_ref_of_snapshot(after.file_tree_ref));
        // Bytes the replaced snapshot holds at the same path are shared with
        // it, whether the cache vouched for them or they were read.
        const auto old_files = read_tree_digests(store, before.file_tree_ref);
        const auto new_files = read_tree_digests(store, after.file_tree_ref);
        if (old_files && new_files) {
            for (const DigestedFile& file : *new_files) {
                const auto same = std::find(old_files->begin(), old_files->end(), file);
                if (same == old_files->end()) continue;
                EXPECT_EQ(inode(snapshot(after) / file.relative), inode(snapshot(before) / file.relative))
                    << file.relative;
            }
        }
        // Later snapshots share by these digests: they are those of a fresh read.
        fs::remove(store.versioning_root / "tree-stat-cache");
        expect_digests_of(store, after.file_tree_ref, fingerprint_source_tree(store, source).value().files);
        fs::remove_all(source / "docs");
        ASSERT_TRUE(restore_checkpoint(store, after.id, source, removal).has_value());
        EXPECT_EQ(tree_contents(source), expected_files);
        EXPECT_EQ(file_modes(source), expected_modes);
        // What the restore leaves in the cache names the tree as a fresh read does.
        EXPECT_EQ(fingerprint_source_tree(store, source).value().ref, after.file_tree_ref);
    }
}

// A tree of several resumes' worth of bytes: forty files of 100 KB.
void write_resumable_tree(const fs::path& root) {
    for (int i = 0; i < 40; ++i) {
        write_file(root / fmt::format("d{}", i / 10) / fmt::format("f{:02}.bin", i),
                   std::string(100'000, static_cast<char>('a' + i % 26)));
    }
}

// An edit anywhere after a fingerprint that kept resumes: the stream goes on
// from the last resume before the first changed file, and the reference,
// the snapshot and the digests are those of a fresh full read.
TEST_F(TreeSharingTest, AChangedTreeIsHashedOnFromBeforeItsFirstChangeAsAFreshReadIsHashed) {
    fs::remove_all(source);
    write_resumable_tree(source);
    const struct {
        const char* edit;
        std::function<void()> apply;
    } cases[] = {
        {"the last file", [&] { write_file(source / "d3" / "f39.bin", "last"); }},
        {"a file in the middle", [&] { write_file(source / "d2" / "f25.bin", std::string(100'000, 'Z')); }},
        {"the first file", [&] { write_file(source / "d0" / "f00.bin", "first"); }},
        {"a file added in the middle", [&] { write_file(source / "d2" / "f25a.bin", "new"); }},
        {"a file removed in the middle", [&] { fs::remove(source / "d3" / "f30.bin"); }},
        {"a file renamed", [&] { fs::rename(source / "d1" / "f12.bin", source / "d1" / "f12-moved.bin"); }},
        {"a folder of files added first", [&] { write_file(source / "a" / "first.bin", "before every other"); }},
        {"nothing changed but the cache lost its resumes",
         [&] {
             auto cache = read_tree_stat_cache(store).value();
             cache.resumes.clear();
             write_tree_stat_cache(store, cache);
             write_file(source / "d3" / "f35.bin", "after the resumes went");
         }},
    };
    // The checkpoint reads the files once they have settled, and the cache
    // it writes then trusts each of them: no wait is needed for that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        checkpoint();
        const auto cache = read_tree_stat_cache(store);
        ASSERT_TRUE(cache.has_value());
        EXPECT_GE(cache->resumes.size(), 3U);
        c.apply();
        const CheckpointManifest after = checkpoint();
        EXPECT_EQ(after.file_tree_ref, file_tree_ref(source).value());
        EXPECT_EQ(tree_contents(snapshot(after)), tree_contents(source));
        fs::remove(store.versioning_root / "tree-stat-cache");
        expect_digests_of(store, after.file_tree_ref, fingerprint_source_tree(store, source).value().files);
    }
}

// A restore and a workspace's first snapshot read the tree they wrote back
// whole: they leave resumes too, and the next edit is hashed on from them.
TEST_F(TreeSharingTest, ARestoredTreeIsHashedOnFromTheResumesItsRestoreKept) {
    fs::remove_all(source);
    write_resumable_tree(source);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const CheckpointManifest first = checkpoint();
    write_file(source / "d1" / "f10.bin", "changed before the restore");
    checkpoint();
    ASSERT_TRUE(restore_checkpoint(store, first.id, source, removal).has_value());
    const auto cache = read_tree_stat_cache(store);
    ASSERT_TRUE(cache.has_value());
    EXPECT_GE(cache->resumes.size(), 3U);
    write_file(source / "d3" / "f38.bin", "after the restore");
    EXPECT_EQ(checkpoint().file_tree_ref, file_tree_ref(source).value());
}

// A restore reads back only from the last resume before the first staged
// file that is not the replaced tree's own file at the same place: files
// moved, swapped or removed there are read, and the restore is whole.
TEST_F(TreeSharingTest, ARestoreReadsBackFromTheReplacedTreesResumes) {
    fs::remove_all(source);
    write_resumable_tree(source);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const CheckpointManifest first = checkpoint();
    const auto restored = tree_contents(source);
    const struct {
        const char* edit;
        std::function<void()> apply;
    } cases[] = {
        {"a late file changed", [&] { write_file(source / "d3" / "f38.bin", "late"); }},
        {"two early files swapped",
         [&] {
             fs::rename(source / "d0" / "f01.bin", source / "d0" / "swap");
             fs::rename(source / "d0" / "f02.bin", source / "d0" / "f01.bin");
             fs::rename(source / "d0" / "swap", source / "d0" / "f02.bin");
         }},
        {"an early file removed", [&] { fs::remove(source / "d0" / "f03.bin"); }},
        {"a file added first", [&] { write_file(source / "a.bin", "first of all"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        c.apply();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        checkpoint();
        ASSERT_FALSE(read_tree_stat_cache(store).value().resumes.empty());
        ASSERT_TRUE(restore_checkpoint(store, first.id, source, removal).has_value());
        EXPECT_EQ(tree_contents(source), restored);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// A resume that does not stand for the replaced tree's stream can only make
// the read back disagree with the snapshot: the restore is refused whole.
TEST_F(TreeSharingTest, ARestoreWhoseResumeLiesIsRefused) {
    fs::remove_all(source);
    write_resumable_tree(source);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const CheckpointManifest first = checkpoint();
    write_file(source / "d3" / "f38.bin", "late");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    checkpoint();
    const auto edited = tree_contents(source);
    auto cache = read_tree_stat_cache(store).value();
    cache.resumes.back().state[0] ^= 0x01;
    write_tree_stat_cache(store, cache);
    const auto refused = restore_checkpoint(store, first.id, source, removal);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid versioning layout: staged restore hash did not match manifest");
    EXPECT_EQ(tree_contents(source), edited);
}

// The stream before a resume is the cache's word, not read again: a resume
// whose state was tampered with names another tree.
TEST_F(TreeSharingTest, TheFilesBeforeAResumeAreNotReadAgain) {
    fs::remove_all(source);
    write_resumable_tree(source);
    ASSERT_TRUE(fingerprint_source_tree(store, source).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::string ref = fingerprint_source_tree(store, source).value().ref;
    auto cache = read_tree_stat_cache(store).value();
    ASSERT_FALSE(cache.resumes.empty());
    cache.resumes.back().state[0] ^= 0x01;  // a byte of the chaining value
    write_tree_stat_cache(store, cache);
    write_file(source / "d3" / "f39.bin", "last");
    const std::string fresh = file_tree_ref(source).value();
    EXPECT_NE(fingerprint_source_tree(store, source).value().ref, fresh);
    // Without the cache the tree is read whole again.
    fs::remove(store.versioning_root / "tree-stat-cache");
    EXPECT_EQ(fingerprint_source_tree(store, source).value().ref, fresh);
    EXPECT_NE(fresh, ref);
}

TEST_F(TreeSharingTest, AnUnchangedTreeIsNamedFromTheCacheWithoutReading) {
    auto first = fingerprint_source_tree(store, source);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->from_cache);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Files read once more while still racy are read again...
    auto second = fingerprint_source_tree(store, source);
    ASSERT_TRUE(second.has_value());
    auto third = fingerprint_source_tree(store, source);
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->from_cache);
    EXPECT_EQ(third->ref, first->ref);
    EXPECT_EQ(third->files, first->files);
}

// Unchanged files are links into the snapshot being replaced; every stored
// file is read-only, and a restored copy shares no inode with the store, so
// writing into it changes no snapshot.
TEST_F(TreeSharingTest, SnapshotsShareUnchangedFilesAndRestoresNeverLinkOut) {
    fs::permissions(source / "docs" / "b.txt", fs::perms::owner_read | fs::perms::owner_write);
    const CheckpointManifest first = checkpoint();
    write_file(source / "a.txt", "changed");
    const CheckpointManifest second = checkpoint();
    EXPECT_EQ(inode(snapshot(second) / "docs" / "c.txt"), inode(snapshot(first) / "docs" / "c.txt"));
    EXPECT_NE(inode(snapshot(second) / "a.txt"), inode(snapshot(first) / "a.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(snapshot(second))) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
            << entry.path();
    }

    ASSERT_TRUE(restore_checkpoint(store, first.id, source, removal).has_value());
    EXPECT_NE(inode(source / "docs" / "c.txt"), inode(snapshot(first) / "docs" / "c.txt"));
    EXPECT_EQ(fs::status(source / "docs" / "b.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    write_file(source / "docs" / "c.txt", "written into the managed copy");
    EXPECT_EQ(read_file(snapshot(first) / "docs" / "c.txt"), std::string(20000, 'c'));
    EXPECT_EQ(file_tree_ref(snapshot(first)).value(), first.file_tree_ref);
    EXPECT_EQ(file_tree_ref(snapshot(second)).value(), second.file_tree_ref);
}

TEST_F(TreeSharingTest, DiffsAgreeWithAndWithoutDigestManifests) {
    const CheckpointManifest first = checkpoint();
    write_file(source / "a.txt", "changed");
    write_file(source / "docs" / "new.txt", "new");
    fs::remove(source / "docs" / "b.txt");
    const CheckpointManifest second = checkpoint();
    auto with = diff_checkpoints(store, first.id, second.id);
    ASSERT_TRUE(with.has_value());
    fs::remove(tree_digests_path(store, first.file_tree_ref));
    fs::remove(tree_digests_path(store, second.file_tree_ref));
    auto without = diff_checkpoints(store, first.id, second.id);
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(*with, *without);
    ASSERT_EQ(with->size(), 3u);
    EXPECT_EQ((*with)[0].path, "a.txt");
}

// A file back to the bytes of an older snapshot (not the one replaced) is
// linked from it through the store-wide index, once its bytes are seen to
// match; a damaged index or a stored file that no longer matches costs a
// copy, never a wrong share.
TEST_F(TreeSharingTest, BytesOfAnyStoredSnapshotAreSharedThroughTheIndex) {
    const fs::path index = store.versioning_root / "digest-index";
    const struct {
        const char* name;
        std::function<void(const fs::path& older_file)> damage;
        bool shared;
    } cases[] = {
        {"index whole", [](const fs::path&) {}, true},
        {"index damaged", [&](const fs::path&) { write_file(index, "tavrins-digest-index-1\ngarbage"); }, false},
        {"index missing", [&](const fs::path&) { fs::remove(index); }, false},
        {"stored file changed in place",
         [](const fs::path& older_file) {
             std::string bytes = read_file(older_file);
             bytes.back() = '!';
             fs::permissions(older_file, fs::perms::owner_write, fs::perm_options::add);
             write_file(older_file, bytes);
         },
         false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = fmt::format("content seen before, round {}", round);
        write_file(source / "a.txt", bytes);
        const CheckpointManifest older = checkpoint();
        for (int step = 0; step < 2; ++step) {
            write_file(source / "a.txt", fmt::format("round {} step {}", round, step));
            checkpoint();
        }
        c.damage(snapshot(older) / "a.txt");
        write_file(source / "a.txt", bytes);
        write_file(source / "docs" / "b.txt", fmt::format("new in round {}", round++));
        const CheckpointManifest back = checkpoint();
        EXPECT_EQ(inode(snapshot(back) / "a.txt") == inode(snapshot(older) / "a.txt"), c.shared);
        EXPECT_EQ(read_file(snapshot(back) / "a.txt"), bytes);
        EXPECT_EQ(file_tree_ref(snapshot(back)).value(), back.file_tree_ref);
    }
}

// The index is read a piece at a time: a file recorded far into it, past
// the first piece, is found as one near its start is.
TEST_F(TreeSharingTest, TheIndexSharesAFileRecordedFarIntoIt) {
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i) write_file(source / "many" / fmt::format("f{:04}.txt", i), fmt::format("{}", i));
    const CheckpointManifest older = checkpoint();
    ASSERT_GT(fs::file_size(store.versioning_root / "digest-index"), std::uintmax_t{1} << 16);
    // Two snapshots without them: the one a new snapshot shares from holds none.
    fs::remove_all(source / "many");
    checkpoint();
    write_file(source / "other.txt", "other");
    checkpoint();
    for (const int i : {0, kFiles - 1})
        write_file(source / "many" / fmt::format("f{:04}.txt", i), fmt::format("{}", i));
    const CheckpointManifest back = checkpoint();
    for (const int i : {0, kFiles - 1}) {
        const fs::path relative = fs::path("many") / fmt::format("f{:04}.txt", i);
        EXPECT_EQ(inode(snapshot(back) / relative), inode(snapshot(older) / relative)) << relative;
    }
}

// Every snapshot folder in place holds the tree it is named by, and its
// digest manifest, when there is one, the digests of those files.
void expect_whole_snapshots(const VersioningStore& store) {
    for (const auto& entry : fs::directory_iterator(layout_of(store).file_trees)) {
        const std::string name = entry.path().filename();
        if (!entry.is_directory() || name.starts_with('.')) continue;
        EXPECT_EQ(file_tree_ref(entry.path()).value(), name);
        if (!fs::exists(tree_digests_path(store, name))) continue;
        const auto fresh = fingerprint_source_tree(store, entry.path());
        ASSERT_TRUE(fresh.has_value());
        expect_digests_of(store, name, fresh->files);
    }
}

// The moments inside a checkpoint at which a child says where it is and
// waits to be let on: once a file is read, and before each flush.
enum class Moment : char { Read = 'r', Flush = 'f' };

// Whether process `pid` has a snapshot build in the store (its folder is
// made before the build's first file and renamed into place once whole).
bool has_build(const VersioningStore& store, pid_t pid) {
    const std::string prefix = fmt::format(".snapshot-build-{}-", pid);
    for (const auto& entry : fs::directory_iterator(layout_of(store).file_trees)) {
        if (entry.path().filename().native().starts_with(prefix)) return true;
    }
    return false;
}

// The next moment the child reports, or nothing when it ended (or a hang
// outlasted the patience).
std::optional<Moment> next_moment(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char moment = 0;
    if (::poll(&ready, 1, static_cast<int>(tavrins::testing::kPatience.count())) != 1 || ::read(fd, &moment, 1) != 1)
        return std::nullopt;
    return static_cast<Moment>(moment);
}

// A checkpoint killed at each moment of its snapshot build in turn, the
// build's folder seen in place at each kill: what each kill leaves is never
// taken for a snapshot, and the next checkpoint sweeps it away.
TEST_F(TreeSharingTest, AKilledSnapshotBuildIsNeverTakenForASnapshot) {
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) {
        write_file(source / "many" / fmt::format("f{:03}", i), std::string(4000 + i, static_cast<char>('a' + i % 26)));
    }
    checkpoint();
    std::set<Moment> landed;
    for (int round = 0;; ++round) {
        SCOPED_TRACE(round);
        // A few moments a file at the most: more means the child never ends.
        ASSERT_LT(round, 10 * kFiles) << "a build with no end of moments";
        write_file(source / "a.txt", fmt::format("round {}", round));
        write_file(source / "many" / fmt::format("f{:03}", round % kFiles), fmt::format("changed in round {}", round));
        int report[2];
        int go[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            ::close(go[1]);
            std::mutex one_at_a_time;
            const auto wait_at = [&](Moment moment) {
                const std::lock_guard lock(one_at_a_time);
                char byte = static_cast<char>(moment);
                if (::write(report[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
            };
            const ReadSeamScope reading(ReadSeams{.after_read = [&](const fs::path&) { wait_at(Moment::Read); }});
            platform::WriteRecorder recorder;
            recorder.fail_flush = [&](const fs::path&) {
                wait_at(Moment::Flush);
                return std::error_code{};
            };
            const platform::RecordingScope recording(recorder);
            (void)make_checkpoint();
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(go[0]);
        // The round's kill lands at its round-th moment inside the build.
        int inside = 0;
        std::optional<Moment> killed_at;
        bool built = false;
        while (const auto moment = next_moment(report[0])) {
            const bool building = has_build(store, child);
            built = built || building;
            if (building && inside++ == round) {
                ::kill(child, SIGKILL);
                killed_at = moment;
                break;
            }
            ASSERT_EQ(::write(go[1], "g", 1), 1);
        }
        ::close(report[0]);
        ::close(go[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!killed_at) {
            // Every moment of the build has had its kill: this checkpoint ran to its end.
            EXPECT_TRUE(built) << "no moment of the checkpoint fell inside its snapshot build";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            break;
        }
        EXPECT_TRUE(has_build(store, child)) << "the killed build is no longer where it was built";
        landed.insert(*killed_at);
        expect_whole_snapshots(store);
    }
    EXPECT_TRUE(landed.contains(Moment::Read)) << "no kill while the build was being read into";
    EXPECT_TRUE(landed.contains(Moment::Flush)) << "no kill while the build was being flushed";
    // The next checkpoint sweeps what the killed builds left and is whole.
    const CheckpointManifest after = checkpoint();
    for (const auto& entry : fs::directory_iterator(layout_of(store).file_trees)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".snapshot-build-")) << entry.path();
    }
    EXPECT_EQ(after.file_tree_ref, file_tree_ref(source).value());
    expect_whole_snapshots(store);
}

TEST_F(TreeSharingTest, LeftoverSnapshotBuildsOfGoneProcessesAreSweptByTheNextCheckpoint) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path trees = layout_of(store).file_trees;
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {fmt::format(".snapshot-build-{}-00", gone), false},
        {fmt::format(".snapshot-build-{}-01", ::getpid()), false},
        {fmt::format(".snapshot-build-{}-02", ::getppid()), true},  // a live process's build
        {".openssl-sha1-0123.partial-4567", false},
        {".something-else", true},
    };
    for (const auto& c : cases) write_file(trees / c.name / "x.txt", "left behind");
    checkpoint();
    for (const auto& c : cases) EXPECT_EQ(fs::exists(trees / c.name), c.kept) << c.name;
}

}  // namespace
}  // namespace tavrins::versioning
