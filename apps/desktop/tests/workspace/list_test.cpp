#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

class WorkspaceList : public WorkspaceFixture {
protected:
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
        if (!out.resolved) return ids;
        for (const auto& w : out.value.find("workspaces")->as_array())
            ids.push_back(w.find("workspaceId")->as_string());
        return ids;
    }

    // What a front door may answer the next list with, without a task.
    std::string kept() {
        const auto text = dispatcher_->kept_answer("workspace_list");
        return text ? *text : "none";
    }
};

// The kept answer is the list's own bytes, kept only by a runtime that keeps
// its folders in memory.
TEST_F(WorkspaceList, TheKeptAnswerIsTheListAsWritten) {
    create("ws-1");
    create("ws-2");
    EXPECT_EQ(kept(), "none");
    const auto listed = call("workspace_list", "{}").json();
    EXPECT_EQ(kept(), listed);
    EXPECT_EQ(kept(), listed);
    auto memory = std::exchange(runtime_->payload_memory, nullptr);
    EXPECT_EQ(kept(), "none");
    EXPECT_EQ(call("workspace_list", "{}").json(), listed);
    EXPECT_EQ(kept(), "none");
    runtime_->payload_memory = std::move(memory);
}

TEST_F(WorkspaceList, AnEmptyStoreListsNothing) {
    EXPECT_EQ(call("workspace_list", "{}").json(), R"({"workspaces":[],"uiState":"success"})");
}

TEST_F(WorkspaceList, ListsEveryStateInByteOrderOfTheIds) {
    for (const char* id : {"ws-2", "ws-10", "Ws-3"}) create(id);
    ASSERT_TRUE(runtime_->store_pool.execute("UPDATE workspaces SET state = 'archived' WHERE workspace_id = 'ws-2'")
                    .has_value());
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"Ws-3", "ws-10", "ws-2"}));
    const auto listed = call("workspace_list", "{}");
    EXPECT_EQ(listed.value.find("workspaces")->as_array()[2].find("state")->as_string(), "archived");
}

TEST_F(WorkspaceList, GetAnswersTheWorkspaceOrNullWhenNoRowHasTheId) {
    create("ws-1");
    const auto listed = call("workspace_list", "{}");
    const auto got = call("workspace_get", R"({"req":{"workspaceId":"ws-1"}})");
    ASSERT_TRUE(got.resolved);
    EXPECT_EQ(wire::to_compact_json(*got.value.find("workspace")),
              wire::to_compact_json(listed.value.find("workspaces")->as_array()[0]));
    EXPECT_EQ(got.value.find("uiState")->as_string(), "success");
    for (const char* id : {"ws-2", "", "WS-1"}) {
        const auto none = call("workspace_get", fmt::format(R"({{"req":{{"workspaceId":"{}"}}}})", id));
        EXPECT_EQ(none.json(), R"({"workspace":null,"uiState":"idle"})") << id;
    }
}

TEST_F(WorkspaceList, OneUnreadableRowFailsTheListButNotAGetOfAnother) {
    create("ws-1");
    create("ws-2");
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
    fs::remove_all(workspace_root("ws-1") / "source");
    const auto listed = call("workspace_list", "{}");
    EXPECT_FALSE(listed.resolved);
    EXPECT_EQ(listed.value.find("kind")->as_string(), "internal") << listed.json();
}

TEST_F(WorkspaceList, AStoredPayloadWithoutSourceModeReadsAsCopyIn) {
    create("ws-1");
    const auto managed = (workspace_root("ws-1") / "source").string();
    ASSERT_TRUE(runtime_->store_pool
                    .execute("UPDATE workspaces SET payload_json = ?1",
                             {fmt::format(R"({{"managed_path":"{}","initial_checkpoint_id":"c1"}})", managed)})
                    .has_value());
    const auto got = call("workspace_get", R"({"req":{"workspaceId":"ws-1"}})");
    EXPECT_EQ(got.value.find("workspace")->find("sourceMode")->as_string(), "copy-in") << got.json();
    EXPECT_EQ(got.value.find("workspace")->find("initialCheckpointId")->as_string(), "c1");
}

// A list answered before is given again only while nothing it was built on
// changed: each change between two lists shows in the second.
TEST_F(WorkspaceList, AChangeBetweenTwoListsShowsInTheSecond) {
    create("ws-1");
    const struct {
        const char* name;
        std::function<void()> change;
        std::string_view shown;
    } cases[] = {
        {"a new workspace", [this] { create("ws-2"); }, R"("workspaceId":"ws-2")"},
        {"an archived one",
         [this] { ASSERT_TRUE(call("workspace_archive", R"({"req":{"workspaceId":"ws-1"}})").resolved); },
         R"("state":"archived")"},
        {"a new display name",
         [this] {
             ASSERT_TRUE(runtime_->store_pool.execute("UPDATE workspaces SET display_name = 'Renamed'").has_value());
         },
         R"("displayName":"Renamed")"},
    };
    for (const auto& c : cases) {
        const auto first = call("workspace_list", "{}").json();
        ASSERT_EQ(call("workspace_list", "{}").json(), first) << c.name;
        ASSERT_EQ(first.find(c.shown), std::string::npos) << c.name;
        ASSERT_EQ(kept(), first) << c.name;
        c.change();
        EXPECT_EQ(kept(), "none") << c.name;
        const auto second = call("workspace_list", "{}").json();
        EXPECT_NE(second.find(c.shown), std::string::npos) << c.name << ": " << second;
    }
}

// A managed folder changed on the disk between two lists is refused exactly
// as by a list that keeps nothing.
TEST_F(WorkspaceList, AFolderChangedBetweenTwoListsIsRefusedAsWithoutWhatWasKept) {
    const auto outside = folder("outside");
    const struct {
        const char* id;
        std::function<void(const fs::path& managed)> change;
    } cases[] = {
        {"removed", [](const fs::path& managed) { fs::remove_all(managed); }},
        {"a-link-out-of-the-root",
         [&](const fs::path& managed) {
             fs::remove_all(managed);
             fs::create_directory_symlink(outside, managed);
         }},
        {"a-file",
         [](const fs::path& managed) {
             fs::remove_all(managed);
             write_file(managed, "not a folder");
         }},
    };
    for (const auto& c : cases) {
        create(c.id);
        ASSERT_TRUE(call("workspace_list", "{}").resolved) << c.id;
        ASSERT_TRUE(call("workspace_list", "{}").resolved) << c.id;
        ASSERT_NE(kept(), "none") << c.id;
        c.change(workspace_root(c.id) / "source");
        EXPECT_EQ(kept(), "none") << c.id;
        const auto listed = call("workspace_list", "{}");
        EXPECT_FALSE(listed.resolved) << c.id;
        auto memory = std::exchange(runtime_->payload_memory, nullptr);
        EXPECT_EQ(listed.json(), call("workspace_list", "{}").json()) << c.id;
        runtime_->payload_memory = std::move(memory);
        ASSERT_TRUE(runtime_->store_pool.execute("DELETE FROM workspaces").has_value());
    }
}

}  // namespace
}  // namespace tavrins::testing
