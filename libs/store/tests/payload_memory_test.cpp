/*
 * Lists the same workspace row more than once through one PayloadMemory and checks that what an
 * earlier list left there does not hide a later change. The fixture owns the memory for a whole
 * test, while list() builds a new StoreRoot on it for each call. The parameterised test lists a
 * row, alters the disk, lists again, and compares the result with a parse that is given only the
 * root path. The remaining tests change the payload text between lists or reach the managed folder
 * through a link.
 */
#include "tavrins/store/payload_memory.hpp"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::store {
namespace {

namespace fs = std::filesystem;
using Code = WorkspaceRowError::Code;

class PayloadMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(managed());
        // The cases that link out of the store point here, so the folder has to exist: the link
        // then resolves, and the refusal is about where it leads and not about a missing target.
        fs::create_directories(outside() / "source");
    }

    // Only the temporary folder is canonicalized, because "store" does not exist yet when memory_
    // is built. Resolving it keeps a link above the temporary folder from making paths under the
    // root look as if they lay outside it.
    fs::path root() const { return fs::canonical(dir_.path()) / "store"; }
    fs::path managed() const { return root() / "workspaces" / "ws" / "source"; }
    fs::path outside() const { return fs::canonical(dir_.path()) / "elsewhere"; }

    static Row row(std::string_view state, std::string payload_json) {
        return Row({std::string("ws"), std::string("Matter W"), std::string(state), std::move(payload_json)});
    }
    std::string payload(std::string_view initial = "checkpoint-1") const {
        // The path is pasted into the JSON without escaping, so it must hold no quote or
        // backslash.
        return R"({"managed_path":")" + managed().string() + R"(","initial_checkpoint_id":")" + std::string(initial) +
               R"("})";
    }

    // One list of the row, as the workspace list runs it on the memory.
    std::expected<WorkspaceRecord, WorkspaceRowError> list(const Row& listed) {
        StoreRoot view(memory_);
        return parse_workspace_row(listed, view);
    }
    // Asks with the generation that look() returns at the moment of the call, not with one saved
    // from an earlier list.
    bool keeps_managed_folder() { return memory_.knows_folder(memory_.look().generation, managed().string()); }

    tavrins::testing::TempDir dir_;
    // Its initializer calls root(), which reads dir_, so dir_ must stay declared above it.
    PayloadMemory memory_{root()};
};

TEST_F(PayloadMemoryTest, ARewrittenPayloadIsReadAfresh) {
    auto first = list(row("active", payload("checkpoint-1")));
    ASSERT_TRUE(first.has_value()) << first.error().text();
    EXPECT_EQ(first->initial_checkpoint_id, "checkpoint-1");
    auto second = list(row("active", payload("checkpoint-2")));
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_EQ(second->initial_checkpoint_id, "checkpoint-2");
    // Two good reads of this row came before, so a remembered payload would show up here as a row
    // that still loads.
    EXPECT_EQ(list(row("active", "{not json")).error().code, Code::PayloadUnparsed);
}

// A change on the disk between two lists, and what the second list gives:
// nothing means the row still loads.
struct DiskChange {
    std::string_view name;
    std::function<void(const fs::path& managed, const fs::path& outside)> change;
    std::optional<Code> refused;
    // Whether the memory knows the managed folder after the second list. It is false in the cases
    // that are refused and true in those that still load.
    bool still_kept;

    // GoogleTest finds this by argument-dependent lookup and prints the case by its name in
    // failure messages.
    friend void PrintTo(const DiskChange& c, std::ostream* os) { *os << c.name; }
};

class PayloadMemoryChangeTest : public PayloadMemoryTest, public ::testing::WithParamInterface<DiskChange> {};

TEST_P(PayloadMemoryChangeTest, TheNextListSeesTheChange) {
    const Row listed = row("active", payload());
    auto first = list(listed);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    // Without this the test could pass on a memory that keeps nothing, since the second list would
    // then simply check the disk again.
    ASSERT_TRUE(keeps_managed_folder());

    GetParam().change(managed(), outside());

    auto second = list(listed);
    // The same verdict as a check that keeps nothing.
    auto fresh = parse_workspace_row(listed, root());
    // Compared before the expected code, so a difference between the two ways of checking is
    // reported even if the table itself is mistaken.
    EXPECT_EQ(second.has_value(), fresh.has_value());
    if (GetParam().refused) {
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().code, *GetParam().refused) << second.error().text();
        EXPECT_EQ(fresh.error().code, *GetParam().refused);
    } else {
        EXPECT_TRUE(second.has_value()) << second.error().text();
    }
    EXPECT_EQ(keeps_managed_folder(), GetParam().still_kept);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PayloadMemoryChangeTest,
    ::testing::Values(DiskChange{"FolderRemoved", [](const fs::path& m, const fs::path&) { fs::remove_all(m); },
                                 Code::CanonicalizeManagedPath, false},
                      DiskChange{"FolderReplacedByALinkOutside",
                                 [](const fs::path& m, const fs::path& out) {
                                     // The folder has to go first, because a link cannot be
                                     // created under a name that is taken.
                                     fs::remove_all(m);
                                     fs::create_directory_symlink(out / "source", m);
                                 },
                                 Code::ManagedPathOutsideRoot, false},
                      DiskChange{"ParentReplacedByALinkOutside",
                                 [](const fs::path& m, const fs::path& out) {
                                     // Here the last part of the managed path is a real folder and
                                     // only its parent is a link: ws now leads to elsewhere, so
                                     // ws/source resolves to elsewhere/source.
                                     fs::rename(m.parent_path(), m.parent_path().parent_path() / "ws-old");
                                     fs::create_directory_symlink(out, m.parent_path());
                                 },
                                 Code::ManagedPathOutsideRoot, false},
                      DiskChange{"FolderReplacedByAFile",
                                 [](const fs::path& m, const fs::path&) {
                                     // The file lies inside the root, yet the expected code is
                                     // ManagedPathOutsideRoot: that code also covers a path that
                                     // is not a folder.
                                     fs::remove_all(m);
                                     std::ofstream(m) << "not a folder";
                                 },
                                 Code::ManagedPathOutsideRoot, false},
                      DiskChange{"FolderRemovedAndMadeAgain",
                                 [](const fs::path& m, const fs::path&) {
                                     // A different folder under the same path is as good as the
                                     // first one, so the row loads and the folder is known again.
                                     fs::remove_all(m);
                                     fs::create_directories(m);
                                 },
                                 std::nullopt, true},
                      DiskChange{"AnotherWorkspaceCreated",
                                 [](const fs::path& m, const fs::path&) {
                                     // Neither change touches the managed path itself: one adds a
                                     // sibling workspace, the other a file within the source
                                     // folder.
                                     fs::create_directories(m.parent_path().parent_path() / "other" / "source");
                                     std::ofstream(m / "a-file-inside") << "edited";
                                 },
                                 std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PayloadMemoryTest, KeepsNoFolderReachedThroughALink) {
    // The link resolves to the managed folder inside the root, so the row is valid and the first
    // list succeeds.
    fs::create_directory_symlink(managed(), root() / "link");
    const Row listed =
        row("active", R"({"managed_path":")" + (root() / "link").string() + R"(","initial_checkpoint_id":"c"})");
    auto first = list(listed);
    ASSERT_TRUE(first.has_value()) << first.error().text();
    EXPECT_FALSE(memory_.knows_folder(memory_.look().generation, (root() / "link").string()));
    // Pointed elsewhere, the link is refused at once.
    fs::remove(root() / "link");
    // The path in the row is the same as before and only its target differs. Had the link been
    // kept as a known folder, this list could have accepted it.
    fs::create_directory_symlink(outside() / "source", root() / "link");
    EXPECT_EQ(list(listed).error().code, Code::ManagedPathOutsideRoot);
}

}  // namespace
}  // namespace tavrins::store
