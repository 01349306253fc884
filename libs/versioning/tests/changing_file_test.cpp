// A file rewritten in place while a save point reads it is never kept as a
// mixture of two versions: it is read again, and one that changes under
// every read makes the save point refuse, naming it. Nor is one rewritten
// after its digest was taken and before it is copied into the snapshot kept
// under that digest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/first_snapshot.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/read_seams.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::size_t kFileBytes = 64 * 1024;

// What a writer saving in place does: 4 KiB over the start of the file, no
// truncation, and a modification time that shows it.
void rewrite_start(const fs::path& file, char fill, int generation) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string block(4096, fill);
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1767225600 + generation, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

UnixMillisClock fixed_clock() {
    return [] { return std::expected<std::int64_t, platform::PlatformError>(1767225600000); };
}

class ChangingFileTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        write_file(source / "a.txt", std::string(kFileBytes, 'a'));
        write_file(source / "b.txt", std::string(kFileBytes, '0'));
    }

    // Seams under which b.txt is rewritten after each of its first
    // `rewrites` reads.
    ReadSeams rewriting_b(int rewrites) {
        reads_of_b = 0;
        return {.after_read = [this, rewrites](const fs::path& file) {
            if (file.filename() != "b.txt" || reads_of_b >= rewrites) return;
            ++reads_of_b;
            rewrite_start(file, static_cast<char>('0' + reads_of_b), reads_of_b);
        }};
    }

    // Seams under which b.txt is rewritten once, after its digest was taken
    // and before it is copied into the snapshot.
    ReadSeams rewriting_b_before_its_copy() {
        copies_of_b = 0;
        return {.before_copy = [this](const fs::path& file) {
            if (file.filename() != "b.txt" || copies_of_b++ > 0) return;
            rewrite_start(file, '1', 1);
        }};
    }

    // Files old enough for the stat cache to vouch for, and the cache that
    // does: the next save point takes their digests from it and copies them
    // from the source without reading them for it.
    void vouch_for_the_files() {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(fingerprint_source_tree(store, source).has_value());
    }

    // Every file of snapshot `name` holds the bytes of the digest its
    // manifest records, and all of them the tree the name stands for, as a
    // fresh read of the snapshot (in a store of its own) finds them.
    void expect_snapshot_holds_its_manifest(const std::string& name) {
        expect_snapshot_holds_its_manifest(store, name);
    }
    void expect_snapshot_holds_its_manifest(const VersioningStore& store, const std::string& name) {
        const fs::path snapshot = layout_of(store).file_trees / name;
        auto scratch = open_versioning_store(tmp.path() / "scratch");
        ASSERT_TRUE(scratch.has_value());
        const auto fresh = fingerprint_source_tree(*scratch, snapshot);
        ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
        EXPECT_EQ(fresh->ref, tree_ref_of_snapshot(name));
        const auto recorded = read_tree_digests(store, name);
        ASSERT_TRUE(recorded.has_value());
        ASSERT_EQ(recorded->size(), fresh->files.size());
        for (std::size_t i = 0; i < recorded->size(); ++i) {
            EXPECT_EQ((*recorded)[i].relative, fresh->files[i].relative);
            EXPECT_EQ((*recorded)[i].size, fresh->files[i].size) << fresh->files[i].relative;
            EXPECT_TRUE((*recorded)[i].digest == fresh->files[i].digest) << fresh->files[i].relative;
        }
    }

    std::atomic<int> reads_of_b{0};
    std::atomic<int> copies_of_b{0};
    WorkspaceCheckpointContext workspace{"ws", source, "", ""};
};

TEST_F(ChangingFileTest, AFileRewrittenWhileItIsReadIsReadAgainAndKeptWhole) {
    // Rewritten under the first read, and under every read but the last one allowed.
    for (const int rewrites : {1, 2}) {
        SCOPED_TRACE(fmt::format("rewritten {} times", rewrites));
        const ReadSeams seams = rewriting_b(rewrites);
        const ReadSeamScope scope(seams);
        auto created = create_local_checkpoint(store, workspace, "save-point", fixed_clock());
        ASSERT_TRUE(created.has_value());
        const fs::path snapshot = layout_of(store).file_trees / created->manifest.file_tree_ref;
        // The version that stood after the last rewrite, whole.
        const std::string last =
            std::string(4096, static_cast<char>('0' + rewrites)) + std::string(kFileBytes - 4096, '0');
        EXPECT_TRUE(read_file(source / "b.txt") == last);
        EXPECT_TRUE(read_file(snapshot / "b.txt") == last);
        EXPECT_TRUE(read_file(snapshot / "a.txt") == std::string(kFileBytes, 'a'));
        workspace.current_checkpoint_id = created->manifest.id;
        write_file(source / "b.txt", std::string(kFileBytes, '0'));
    }
}

TEST_F(ChangingFileTest, AFileThatChangesUnderEveryReadMakesTheSavePointRefuseNamingIt) {
    const auto log_before = read_oplog(store).value().size();
    const ReadSeams seams = rewriting_b(1000);
    const ReadSeamScope scope(seams);
    auto created = create_local_checkpoint(store, workspace, "save-point", fixed_clock());
    ASSERT_FALSE(created.has_value());
    const auto& error = std::get<VersioningError>(created.error());
    EXPECT_NE(error.message().find((source / "b.txt").string() + " kept changing while it was read"), std::string::npos)
        << error.message();
    // No checkpoint, no log line, no snapshot and no build left behind.
    EXPECT_EQ(read_oplog(store).value().size(), log_before);
    EXPECT_TRUE(fs::is_empty(layout_of(store).checkpoints));
    EXPECT_TRUE(fs::is_empty(layout_of(store).file_trees));
}

TEST_F(ChangingFileTest, AFileRewrittenBeforeItsCopyIsReadAgainAndKeptWithItsTrueDigest) {
    // Every file vouched for, so that none is read; or one new file beside
    // them, which is read while the others are copied after the read.
    for (const bool new_file : {false, true}) {
        SCOPED_TRACE(new_file ? "one new file" : "every file vouched for");
        vouch_for_the_files();
        if (new_file) write_file(source / "c.txt", "new");
        const ReadSeams seams = rewriting_b_before_its_copy();
        const ReadSeamScope scope(seams);
        auto created = create_local_checkpoint(store, workspace, "save-point", fixed_clock());
        ASSERT_TRUE(created.has_value());
        ASSERT_GE(copies_of_b.load(), 1) << "b.txt was never copied after its digest was taken";
        const std::string& name = created->manifest.file_tree_ref;
        EXPECT_TRUE(read_file(layout_of(store).file_trees / name / "b.txt") == read_file(source / "b.txt"));
        expect_snapshot_holds_its_manifest(name);
        // Bytes no snapshot holds yet, so that the next round copies them too.
        write_file(source / "b.txt", std::string(kFileBytes, '0'));
    }
}

TEST_F(ChangingFileTest, ASnapshotOfATreeReadBeforeAFileChangedRefusesNamingIt) {
    vouch_for_the_files();
    const auto tree = fingerprint_source_tree(store, source);
    ASSERT_TRUE(tree.has_value());
    const ReadSeams seams = rewriting_b_before_its_copy();
    const ReadSeamScope scope(seams);
    auto taken = take_snapshot(store, source, *tree, std::nullopt);
    ASSERT_FALSE(taken.has_value());
    EXPECT_NE(taken.error().message().find((source / "b.txt").string() + " kept changing while it was read"),
              std::string::npos)
        << taken.error().message();
    EXPECT_TRUE(fs::is_empty(layout_of(store).file_trees));
}

// A new managed copy reads the person's folder: a file saved there while
// it is read is copied again, and one saved under every read is named.
TEST_F(ChangingFileTest, ASourceFileRewrittenWhileANewCopyReadsItIsCopiedAgainOrNamed) {
    for (const int rewrites : {1, 1000}) {
        SCOPED_TRACE(fmt::format("rewritten under {} reads", rewrites));
        write_file(source / "b.txt", std::string(kFileBytes, '0'));
        auto fresh = open_versioning_store(tmp.path() / fmt::format("new-{}", rewrites));
        ASSERT_TRUE(fresh.has_value());
        const fs::path copy = tmp.path() / fmt::format("new-{}", rewrites) / "source";
        const ReadSeams seams = rewriting_b(rewrites);
        const ReadSeamScope scope(seams);
        auto copied = copy_folder_with_first_snapshot(*fresh, source, copy, {});
        std::vector<std::string> snapshots;
        for (const auto& entry : fs::directory_iterator(layout_of(*fresh).file_trees)) {
            if (entry.is_directory() && !entry.path().filename().string().starts_with("."))
                snapshots.push_back(entry.path().filename());
        }
        if (rewrites == 1) {
            ASSERT_TRUE(copied.has_value()) << copied.error().message();
            const std::string last = std::string(4096, '1') + std::string(kFileBytes - 4096, '0');
            EXPECT_TRUE(read_file(copy / "b.txt") == last);
            ASSERT_EQ(snapshots.size(), 1u);
            EXPECT_TRUE(read_file(layout_of(*fresh).file_trees / snapshots[0] / "b.txt") == last);
            expect_snapshot_holds_its_manifest(*fresh, snapshots[0]);
        } else {
            ASSERT_FALSE(copied.has_value());
            EXPECT_NE(copied.error().message().find((source / "b.txt").string() + " kept changing while it was read"),
                      std::string::npos)
                << copied.error().message();
            EXPECT_TRUE(snapshots.empty());
        }
    }
}

// An office program keeps an owner file beside an open document and removes
// it when the document closes: one that is gone by the time it is read is a
// change like any other, and the call keeps what is there. The seam removes
// it once the tree is listed, before any file is read.
TEST_F(ChangingFileTest, AFileRemovedWhileTheTreeIsReadIsLeftOutAndTheCallSucceeds) {
    const std::string owner = "~$Schriftsatz.docx";
    struct Case {
        const char* what;
        std::function<std::expected<fs::path, std::string>(const VersioningStore&)> call;
    };
    int round = 0;
    const auto new_copy = [&](const VersioningStore&) -> std::expected<fs::path, std::string> {
        const fs::path root = tmp.path() / fmt::format("new-{}", ++round);
        auto fresh = open_versioning_store(root);
        if (!fresh) return std::unexpected(fresh.error().message());
        if (auto copied = copy_folder_with_first_snapshot(*fresh, source, root / "source", {}); !copied) {
            return std::unexpected(copied.error().message());
        }
        return root / "source";
    };
    const auto save_point = [&](const VersioningStore& at) -> std::expected<fs::path, std::string> {
        auto created = create_local_checkpoint(at, workspace, "save-point", fixed_clock());
        if (!created) return std::unexpected("the save point failed");
        return layout_of(at).file_trees / created->manifest.file_tree_ref;
    };
    const Case cases[] = {
        {"a save point", save_point},
        {"a new managed copy", new_copy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(source / "docs" / owner, "owner");
        int removals = 0;
        const ReadSeams seams{.after_listing = [&](const fs::path& root) {
            if (removals++ == 0) fs::remove(root / "docs" / owner);
        }};
        const ReadSeamScope scope(seams);
        auto made = c.call(store);
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_FALSE(fs::exists(*made / "docs" / owner));
        EXPECT_EQ(read_file(*made / "a.txt"), std::string(kFileBytes, 'a'));
    }
}

}  // namespace
}  // namespace tavrins::versioning
