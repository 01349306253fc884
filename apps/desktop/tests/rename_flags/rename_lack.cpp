// A data folder whose file system refuses the renames a creation and a
// delete rely on: each refuses before it changes anything, and says what
// the file system lacks.
#include <gtest/gtest.h>

#include "tavrins/testing/rename_flags_seam.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

constexpr std::string_view kLack =
    "the data folder's file system cannot rename a folder without the risk of replacing another (it refuses "
    "RENAME_NOREPLACE)";

class RenameLack : public WorkspaceFixture {
protected:
    Outcome create(std::string_view id) {
        const auto source = folder(fmt::format("src-{}", id));
        write_file(source / "brief.txt", "first draft\n");
        return call("workspace_create", fmt::format(R"({{"req":["{}","Matter","{}"]}})", id, source.string()));
    }
    Outcome delete_permanently(std::string_view id) {
        return call("workspace_delete_permanently", fmt::format(R"({{"req":["{}"]}})", id));
    }
    static std::string message(const Outcome& out) {
        const auto* text = out.value.find("message");
        return text != nullptr && text->is_string() ? text->as_string() : out.json();
    }
};

TEST_F(RenameLack, ADeleteThatCannotSetTheRootAsideKeepsRowAndFolder) {
    ASSERT_TRUE(create("ws").resolved);
    const auto before = tree_snapshot(workspace_root("ws"));
    {
        const RefusedRenameFlags refused;
        const auto out = delete_permanently("ws");
        EXPECT_FALSE(out.resolved);
        EXPECT_EQ(message(out), fmt::format("delete managed workspace: {}: workspace-store/workspaces/ws", kLack));
    }
    EXPECT_EQ(row_count(), 1);
    EXPECT_EQ(entries_of(store_root() / "workspaces"), std::vector<std::string>{"ws"});
    EXPECT_EQ(tree_snapshot(workspace_root("ws")), before);
    // Nothing is left for a start to finish, and a later delete goes through.
    restart();
    EXPECT_EQ(row_count(), 1);
    EXPECT_EQ(tree_snapshot(workspace_root("ws")), before);
    EXPECT_TRUE(delete_permanently("ws").resolved);
    EXPECT_EQ(row_count(), 0);
    EXPECT_EQ(entries_of(store_root() / "workspaces"), std::vector<std::string>{});
}

TEST_F(RenameLack, ACreationNamesWhatTheFileSystemCannotDo) {
    {
        const RefusedRenameFlags refused;
        const auto out = create("ws");
        EXPECT_FALSE(out.resolved);
        EXPECT_EQ(message(out), fmt::format("claim workspace root: {}: workspace-store/workspaces/ws", kLack));
    }
    EXPECT_EQ(row_count(), 0);
    EXPECT_EQ(entries_of(store_root() / "workspaces"), std::vector<std::string>{});
    EXPECT_TRUE(create("ws").resolved);
}

}  // namespace
}  // namespace tavrins::testing
