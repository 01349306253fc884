// An office program makes an owner file beside a document it opens and
// removes it when the document closes. A new managed copy, or a save point,
// made meanwhile keeps what is there: a file gone while it is read is left
// out, never a reason to refuse, and the snapshot holds exactly the managed
// copy, or the source as it stood. (The creation beside an owner file that
// comes and goes is tested through the program's own command.)
#include <sys/stat.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/first_snapshot.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/read_seams.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string kOwner = "~$Schriftsatz.docx";

const std::string kOwnerBytes = "owner of Schriftsatz.docx";

class VanishingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(source / "akte" / "d05" / "Schriftsatz.docx", std::string(40000, 's'));
        for (int i = 0; i < 40; ++i)
            write_file(source / "akte" / fmt::format("d{:02}", i % 8) / fmt::format("n{}.txt", i),
                       fmt::format("note {}", i));
    }

    // A new managed copy at <tmp>/new-<n>, with its store.
    std::expected<fs::path, std::string> new_copy() {
        const fs::path root = tmp.path() / fmt::format("new-{}", ++copies);
        auto store = open_versioning_store(root);
        if (!store) return std::unexpected(store.error().message());
        if (auto copied = copy_folder_with_first_snapshot(*store, source, root / "source", {}); !copied) {
            return std::unexpected(copied.error().message());
        }
        expect_snapshot_is_the_copy(*store, root / "source");
        return root / "source";
    }

    // The store holds one snapshot, named for the managed copy's tree, whose
    // files and digests are those of the copy.
    void expect_snapshot_is_the_copy(const VersioningStore& store, const fs::path& managed) {
        std::vector<std::string> snapshots;
        for (const auto& entry : fs::directory_iterator(layout_of(store).file_trees)) {
            if (entry.is_directory()) snapshots.push_back(entry.path().filename().string());
        }
        ASSERT_EQ(snapshots.size(), 1u);
        const auto copy_ref = file_tree_ref(managed);
        ASSERT_TRUE(copy_ref.has_value()) << copy_ref.error().message();
        EXPECT_EQ(tree_ref_of_snapshot(snapshots[0]), *copy_ref);
        const auto snapshot_ref = file_tree_ref(layout_of(store).file_trees / snapshots[0]);
        ASSERT_TRUE(snapshot_ref.has_value()) << snapshot_ref.error().message();
        EXPECT_EQ(*snapshot_ref, *copy_ref);
        const auto recorded = read_tree_digests(store, snapshots[0]);
        ASSERT_TRUE(recorded.has_value());
        for (const DigestedFile& file : *recorded) EXPECT_TRUE(fs::exists(managed / file.relative)) << file.relative;
    }

    testing::TempDir tmp;
    fs::path source = tmp.path() / "matter";
    int copies = 0;
};

// The owner file is read whole, then removed before its read is looked at
// again: what was copied of it is no part of the tree, in the managed copy
// or in the snapshot, and the snapshot's flush does not reach for it.
TEST_F(VanishingFileTest, AFileRemovedRightAfterItsReadIsLeftOut) {
    write_file(source / "akte" / "d05" / kOwner, kOwnerBytes);
    const ReadSeams seams{.after_read = [&](const fs::path& file) {
        if (file.filename() == kOwner) fs::remove(file);
    }};
    const ReadSeamScope scope(seams);
    auto made = new_copy();
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_FALSE(fs::exists(*made / "akte" / "d05" / kOwner));
    EXPECT_EQ(read_file(*made / "akte" / "d05" / "Schriftsatz.docx"), std::string(40000, 's'));
}

std::string message_of(const LocalCheckpointError& error) {
    const auto* versioning = std::get_if<VersioningError>(&error);
    return versioning != nullptr ? versioning->message() : "the clock failed";
}

class OwnerFileBesideSavePoints : public testing::StoreTest {};

// Save points while the office program makes its owner file and removes
// it, over and over: each one succeeds, and keeps the owner file whole or
// not at all, as it stood when it was read.
TEST_F(OwnerFileBesideSavePoints, EverySavePointSucceedsWithWhatIsThere) {
    const std::string brief(40000, 's');
    write_file(source / "akte" / "d05" / "Schriftsatz.docx", brief);
    for (int i = 0; i < 40; ++i)
        write_file(source / "akte" / fmt::format("d{:02}", i % 8) / fmt::format("n{}.txt", i),
                   fmt::format("note {}", i));
    const fs::path owner = source / "akte" / "d05" / kOwner;
    std::atomic<int> passes{0};
    std::jthread office([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            write_file(owner, kOwnerBytes);
            fs::remove(owner);
            ++passes;
        }
    });
    // The office program is at work before the first save point starts.
    while (passes == 0) std::this_thread::yield();
    const WorkspaceCheckpointContext workspace{"ws", source, "", ""};
    const UnixMillisClock clock = [] { return std::expected<std::int64_t, platform::PlatformError>(1767225600000); };
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(fmt::format("save point {}", round));
        // Each save point has a change of the lawyer's own to keep.
        write_file(source / "akte" / "notizen.txt", fmt::format("Notiz {}", round));
        auto created = create_local_checkpoint(store, workspace, fmt::format("round-{}", round), clock);
        ASSERT_TRUE(created.has_value()) << message_of(created.error());
        const fs::path snapshot = layout_of(store).file_trees / created->manifest.file_tree_ref;
        EXPECT_EQ(read_file(snapshot / "akte" / "d05" / "Schriftsatz.docx"), brief);
        EXPECT_EQ(read_file(snapshot / "akte" / "notizen.txt"), fmt::format("Notiz {}", round));
        if (fs::exists(snapshot / "akte" / "d05" / kOwner)) {
            EXPECT_EQ(read_file(snapshot / "akte" / "d05" / kOwner), kOwnerBytes);
        }
    }
}

}  // namespace
}  // namespace tavrins::versioning
