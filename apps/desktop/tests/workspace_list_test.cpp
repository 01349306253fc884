/*
 * Creates workspaces through the page's calls, then checks what workspace_list and workspace_get
 * answer. States that the calls alone would not produce are made behind the program's back, by SQL
 * on the workspaces table or by deleting a managed folder. Such a change has to come after create,
 * which makes the row and the folder it alters.
 */
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

class WorkspaceList : public WorkspaceFixture {
protected:
    // Sends the request as an array, whose places stand for the id, the display name and the
    // source path. A failed ASSERT leaves only this helper, so the calling test still runs on.
    void create(std::string_view id) {
        const auto source = folder(fmt::format("src-{}", id));
        write_file(source / "a.txt", "a");
        const auto out =
            call("workspace_create", fmt::format(R"({{"req":["{}","Matter {}","{}"]}})", id, id, source.string()));
        ASSERT_TRUE(out.resolved) << out.json();
    }

    std::vector<std::string> listed_ids() {
        const auto out = call("workspace_list", "{}");
        EXPECT_TRUE(out.resolved) << out.json();
        std::vector<std::string> ids;
        // A failed call has already been recorded above; returning early avoids looking for a
        // workspaces array in an error answer.
        if (!out.resolved) return ids;
        for (const auto& w : out.value.find("workspaces")->as_array())
            ids.push_back(w.find("workspaceId")->as_string());
        return ids;
    }
};

TEST_F(WorkspaceList, AnEmptyStoreListsNothing) {
    EXPECT_EQ(call("workspace_list", "{}").json(), R"({"workspaces":[],"uiState":"success"})");
}

TEST_F(WorkspaceList, ListsEveryStateInByteOrderOfTheIds) {
    // Created in an order that differs from the expected one, so the list cannot pass by echoing
    // insertion order.
    for (const char* id : {"ws-2", "ws-10", "Ws-3"}) create(id);
    ASSERT_TRUE(runtime_->store_pool.execute("UPDATE workspaces SET state = 'archived' WHERE workspace_id = 'ws-2'")
                    .has_value());
    // Uppercase W (0x57) sorts before lowercase w (0x77), and ws-10 before ws-2 because the bytes
    // 1 and 2 decide before the length does.
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"Ws-3", "ws-10", "ws-2"}));
    const auto listed = call("workspace_list", "{}");
    // Index 2 is ws-2, the row archived above, which shows that archived workspaces stay in the
    // list.
    EXPECT_EQ(listed.value.find("workspaces")->as_array()[2].find("state")->as_string(), "archived");
}

TEST_F(WorkspaceList, GetAnswersTheWorkspaceOrNullWhenNoRowHasTheId) {
    create("ws-1");
    const auto listed = call("workspace_list", "{}");
    const auto got = call("workspace_get", R"({"req":{"workspaceId":"ws-1"}})");
    ASSERT_TRUE(got.resolved);
    // Both calls must describe a workspace identically, down to the order of the fields, since the
    // compact texts are compared.
    EXPECT_EQ(wire::to_compact_json(*got.value.find("workspace")),
              wire::to_compact_json(listed.value.find("workspaces")->as_array()[0]));
    EXPECT_EQ(got.value.find("uiState")->as_string(), "success");
    // An unknown id, an empty one and one differing only in case all resolve to null with uiState
    // idle instead of failing; WS-1 shows that ids match case-sensitively.
    for (const char* id : {"ws-2", "", "WS-1"}) {
        const auto none = call("workspace_get", fmt::format(R"({{"req":{{"workspaceId":"{}"}}}})", id));
        EXPECT_EQ(none.json(), R"({"workspace":null,"uiState":"idle"})") << id;
    }
}

TEST_F(WorkspaceList, OneUnreadableRowFailsTheListButNotAGetOfAnother) {
    create("ws-1");
    create("ws-2");
    // A lone brace is incomplete JSON, so the row still exists but its payload cannot be parsed.
    ASSERT_TRUE(runtime_->store_pool.execute("UPDATE workspaces SET payload_json = '{' WHERE workspace_id = 'ws-2'")
                    .has_value());
    const auto listed = call("workspace_list", "{}");
    EXPECT_FALSE(listed.resolved);
    EXPECT_TRUE(listed.value.find("message")->as_string().starts_with("parse workspace payload: ")) << listed.json();
    EXPECT_TRUE(call("workspace_get", R"({"req":["ws-1"]})").resolved);
    EXPECT_FALSE(call("workspace_get", R"({"req":["ws-2"]})").resolved);
}

TEST_F(WorkspaceList, AnActiveWorkspaceWhoseManagedFolderVanishedFailsTheList) {
    create("ws-1");
    // Only the source folder goes; the row stays and still says the workspace is active.
    fs::remove_all(workspace_root("ws-1") / "source");
    const auto listed = call("workspace_list", "{}");
    EXPECT_FALSE(listed.resolved);
    EXPECT_EQ(listed.value.find("kind")->as_string(), "internal") << listed.json();
}

TEST_F(WorkspaceList, AStoredPayloadWithoutSourceModeReadsAsCopyIn) {
    create("ws-1");
    const auto managed = (workspace_root("ws-1") / "source").string();
    // The update has no WHERE clause and relies on ws-1 being the only row. The payload keeps the
    // real managed path, so the missing source mode is what is tested, and c1 shows that the
    // answer comes from this payload.
    ASSERT_TRUE(runtime_->store_pool
                    .execute("UPDATE workspaces SET payload_json = ?1",
                             {fmt::format(R"({{"managed_path":"{}","initial_checkpoint_id":"c1"}})", managed)})
                    .has_value());
    const auto got = call("workspace_get", R"({"req":{"workspaceId":"ws-1"}})");
    EXPECT_EQ(got.value.find("workspace")->find("sourceMode")->as_string(), "copy-in") << got.json();
    EXPECT_EQ(got.value.find("workspace")->find("initialCheckpointId")->as_string(), "c1");
}

}  // namespace
}  // namespace tavrins::testing
