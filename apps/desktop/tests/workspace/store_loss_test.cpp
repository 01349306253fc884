// The store's database lost while workspace folders stay on disk: emptied
// before a start, or deleted while the program runs. The start names every
// folder that no row names, on standard error and to the page, and leaves it
// as it is; a call that finds the file gone says so.
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/store/workspace_store.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

class StoreLoss : public WorkspaceFixture {
protected:
    void create(std::string_view id) {
        const auto source = folder(fmt::format("src-{}", id));
        write_file(source / "brief.txt", "first draft\n");
        const auto out = call("workspace_create",
                              fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"Akte","sourcePath":"{}"}}}})",
                                          id, source.string()));
        ASSERT_TRUE(out.resolved) << out.json();
    }

    fs::path database() const { return store_root() / store::kStoreFileName; }
};

TEST_F(StoreLoss, AStartOnAnEmptiedDatabaseNamesEveryWorkspaceFolderAndLeavesItAsItIs) {
    for (const char* id : {"ws-a", "ws-b"}) create(id);
    const auto before = tree_snapshot(store_root() / "workspaces");
    std::ofstream(database(), std::ios::trunc).close();
    ASSERT_EQ(fs::file_size(database()), 0U);

    ::testing::internal::CaptureStderr();
    restart();
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const char* id : {"ws-a", "ws-b"}) {
        EXPECT_NE(said.find(fmt::format("workspace store: the folder {} holds a workspace that the store has no row "
                                        "for; it is left as it is\n",
                                        workspace_root(id).string())),
                  std::string::npos)
            << said;
    }
    EXPECT_EQ(tree_snapshot(store_root() / "workspaces"), before);
    EXPECT_EQ(row_count(), 0);
    EXPECT_EQ(call("workspace_list", "{}").json(), R"({"workspaces":[],"uiState":"success"})");
    // The page's library is told the same folders, and asking leaves them as they are.
    EXPECT_EQ(
        call("workspace_folders_without_rows", "{}").json(),
        fmt::format(R"({{"folders":["{}","{}"]}})", workspace_root("ws-a").string(), workspace_root("ws-b").string()));
    EXPECT_EQ(tree_snapshot(store_root() / "workspaces"), before);

    // A start with every folder named by a row says nothing.
    ::testing::internal::CaptureStderr();
    fs::remove_all(workspace_root("ws-a"));
    fs::remove_all(workspace_root("ws-b"));
    restart();
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("workspace store:"), std::string::npos);
    EXPECT_EQ(call("workspace_folders_without_rows", "{}").json(), R"({"folders":[]})");
}

TEST_F(StoreLoss, ADatabaseDeletedWhileTheProgramRunsIsToldAsGoneByTheCallThatFindsIt) {
    create("ws-a");
    fs::remove(database());
    // The file is named from the data folder on, as every file-system failure is.
    const std::string gone =
        "store error: the workspace store's database file workspace-store/workspace-store.sqlite3 is gone: it was "
        "deleted or replaced while the program ran";
    const auto archived = call("workspace_archive", R"({"req":{"workspaceId":"ws-a"}})");
    EXPECT_FALSE(archived.resolved);
    EXPECT_EQ(archived.value.find("message")->as_string(), gone) << archived.json();
    const auto source = folder("src-ws-b");
    const auto created = call("workspace_create", fmt::format(R"({{"req":{{"workspaceId":"ws-b","displayName":"Akte",)"
                                                              R"("sourcePath":"{}"}}}})",
                                                              source.string()));
    EXPECT_EQ(created.value.find("message")->as_string(), gone) << created.json();
    EXPECT_FALSE(fs::exists(database()));
    EXPECT_FALSE(fs::exists(workspace_root("ws-b")));
}

}  // namespace
}  // namespace tavrins::testing
