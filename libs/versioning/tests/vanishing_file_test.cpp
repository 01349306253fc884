// An office program makes an owner file beside a document it opens and
// removes it when the document closes. A new managed copy made meanwhile
// keeps what is there: a file gone while it is read is left out, never a
// reason to refuse, and the snapshot holds exactly the managed copy. (The
// creation beside an owner file that comes and goes is tested through the
// program's own command.)
#include <sys/stat.h>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/first_snapshot.hpp"
#include "tavrins/versioning/read_seams.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string kOwner = "~$Schriftsatz.docx";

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
    write_file(source / "akte" / "d05" / kOwner, "owner of Schriftsatz.docx");
    const ReadSeams seams{.after_read = [&](const fs::path& file) {
        if (file.filename() == kOwner) fs::remove(file);
    }};
    const ReadSeamScope scope(seams);
    auto made = new_copy();
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_FALSE(fs::exists(*made / "akte" / "d05" / kOwner));
    EXPECT_EQ(read_file(*made / "akte" / "d05" / "Schriftsatz.docx"), std::string(40000, 's'));
}

}  // namespace
}  // namespace tavrins::versioning
