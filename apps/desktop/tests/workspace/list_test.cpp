/*
 * Runs the list and get commands against the runtime's store database and folders on disk, then
 * checks the answers byte for byte or by field. A test creates workspaces, changes a row by SQL or
 * a managed folder directly, and looks at what the next list says. A resolved list can leave its
 * answer behind for kept_answer, so order matters: kept() has to be read after the change but
 * before the next list, which may fill it again. Swapping in an empty cache gives the answer to
 * compare with.
 */
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "workspace/list_cache.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

class WorkspaceList : public WorkspaceFixture {
protected:
    // A failed ASSERT_TRUE in here ends this helper, not the test that called it; the test is
    // marked failed and runs on.
    void create(std::string_view id) {
        const auto source = folder(fmt::format("src-{}", id));
        write_file(source / "a.txt", "a");
        // The request is an array read by position: id, display name, source path. For "ws-1" that
        // is "ws-1", "Matter ws-1" and the folder src-ws-1.
        const auto out =
            call("workspace_create", fmt::format(R"({{"req":["{}","Matter {}","{}"]}})", id, id, source.string()));
        ASSERT_TRUE(out.resolved) << out.json();
    }

    std::vector<std::string> listed_ids() {
        const auto out = call("workspace_list", "{}");
        // EXPECT, because ASSERT needs a function that returns void. A refused list gives an empty
        // vector, so no "workspaces" field is looked up in an error answer.
        EXPECT_TRUE(out.resolved) << out.json();
        std::vector<std::string> ids;
        if (!out.resolved) return ids;
        for (const auto& w : out.value.find("workspaces")->as_array())
            ids.push_back(w.find("workspaceId")->as_string());
        return ids;
    }

    // What a front door may answer the next list with, without a task.
    std::string kept() {
        // "none" cannot be mistaken for a kept list, whose text is a JSON object.
        const auto text = dispatcher_->kept_answer("workspace_list");
        return text ? *text : "none";
    }

    // The list as a runtime answers it that has kept nothing so far.
    Outcome list_keeping_nothing() {
        (void)runtime_->workspace_list_cache.with(
            [](auto& cache) { cache = std::make_shared<app::workspace::WorkspaceListCache>(); });
        // This call may fill the new cache again, so kept() can hold an answer afterwards.
        return call("workspace_list", "{}");
    }
};

// The kept answer is the list's own bytes, and a runtime that kept nothing
// lists the same.
TEST_F(WorkspaceList, TheKeptAnswerIsTheListAsWritten) {
    create("ws-1");
    create("ws-2");
    // Creating workspaces keeps no answer; the list below does.
    EXPECT_EQ(kept(), "none");
    const auto listed = call("workspace_list", "{}").json();
    EXPECT_EQ(kept(), listed);
    // Read a second time to show that reading does not use the kept answer up.
    EXPECT_EQ(kept(), listed);
    EXPECT_EQ(list_keeping_nothing().json(), listed);
    EXPECT_EQ(kept(), listed);
}

TEST_F(WorkspaceList, AnEmptyStoreListsNothing) {
    EXPECT_EQ(call("workspace_list", "{}").json(), R"({"workspaces":[],"uiState":"success"})");
}

// The ids are created in an order that differs from the expected one. By bytes 'W' comes before
// 'w', and "ws-10" before "ws-2" because '1' is less than '2', so neither creation order, case
// folding nor counting order would pass.
TEST_F(WorkspaceList, ListsEveryStateInByteOrderOfTheIds) {
    for (const char* id : {"ws-2", "ws-10", "Ws-3"}) create(id);
    ASSERT_TRUE(runtime_->store_database.execute("UPDATE workspaces SET state = 'archived' WHERE workspace_id = 'ws-2'")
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
    // An unknown id, an empty one and one that differs only in case all resolve with null and
    // "idle"; a missing row is not an error.
    for (const char* id : {"ws-2", "", "WS-1"}) {
        const auto none = call("workspace_get", fmt::format(R"({{"req":{{"workspaceId":"{}"}}}})", id));
        EXPECT_EQ(none.json(), R"({"workspace":null,"uiState":"idle"})") << id;
    }
}

TEST_F(WorkspaceList, OneUnreadableRowFailsTheListButNotAGetOfAnother) {
    create("ws-1");
    create("ws-2");
    // A lone brace is JSON cut short, so parsing this row's payload fails. The list needs every
    // row and fails as a whole, while a get depends on the row it asks for.
    ASSERT_TRUE(runtime_->store_database.execute("UPDATE workspaces SET payload_json = '{' WHERE workspace_id = 'ws-2'")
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
    // The new payload keeps the real managed folder and leaves out the source mode. Its keys are
    // in snake case, while the answer below has them in camel case.
    ASSERT_TRUE(runtime_->store_database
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
    // The cases share one store and add up: ws-2 from the first is still there when ws-1 is
    // archived and both are renamed. The text in `shown` must therefore be new at its own case.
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
             // Written straight to the table, past the workspace commands, and the kept answer
             // must still be withdrawn.
             ASSERT_TRUE(
                 runtime_->store_database.execute("UPDATE workspaces SET display_name = 'Renamed'").has_value());
         },
         R"("displayName":"Renamed")"},
    };
    for (const auto& c : cases) {
        const auto first = call("workspace_list", "{}").json();
        ASSERT_EQ(call("workspace_list", "{}").json(), first) << c.name;
        // Without this check, text that was already in the first list would let the case pass with
        // no change seen.
        ASSERT_EQ(first.find(c.shown), std::string::npos) << c.name;
        ASSERT_EQ(kept(), first) << c.name;
        c.change();
        EXPECT_EQ(kept(), "none") << c.name;
        const auto second = call("workspace_list", "{}").json();
        EXPECT_NE(second.find(c.shown), std::string::npos) << c.name << ": " << second;
    }
}

// A managed folder changed on the disk between two lists: the second list
// answers, or refuses, exactly as a list that kept nothing. `refused` is the
// start of its error text, none where the row still loads; `withdrawn`
// whether the change withdrew the kept answer before the second list.
TEST_F(WorkspaceList, AFolderChangedBetweenTwoListsIsCheckedAsWithoutWhatWasKept) {
    const auto outside = folder("outside");
    const struct {
        const char* id;
        std::function<void(const fs::path& managed)> change;
        std::optional<std::string_view> refused;
        bool withdrawn;
    } cases[] = {
        {"removed", [](const fs::path& managed) { fs::remove_all(managed); },
         "canonicalize workspace managed_path: ", true},
        {"a-link-out-of-the-root",
         [&](const fs::path& managed) {
             // The folder has to go first, since the link takes its name.
             fs::remove_all(managed);
             fs::create_directory_symlink(outside, managed);
         },
         "workspace payload managed_path is outside store root", true},
        {"parent-a-link-out-of-the-root",
         [&](const fs::path& managed) {
             fs::rename(managed.parent_path(), managed.parent_path().parent_path() / "moved-away");
             // Gives the path through the link a real folder to end in. Without it the path would
             // not resolve, and the case would not reach the check against the root.
             fs::create_directories(outside / "source");
             fs::create_directory_symlink(outside, managed.parent_path());
         },
         "workspace payload managed_path is outside store root", true},
        {"a-file",
         [](const fs::path& managed) {
             // The path still exists, so the refusal is not the canonicalize error of the removed
             // folder but the text used for a path outside the root.
             fs::remove_all(managed);
             write_file(managed, "not a folder");
         },
         "workspace payload managed_path is outside store root", true},
        {"removed-and-made-again",
         [](const fs::path& managed) {
             // The path and the row end up as they were, yet the kept answer is withdrawn; the
             // next list loads the row and resolves.
             fs::remove_all(managed);
             fs::create_directories(managed);
         },
         std::nullopt, true},
        {"edited-beside-another-folder",
         [](const fs::path& managed) {
             // Neither a new folder beside the workspace's own nor a file written inside the
             // managed one replaces a folder on the managed path, so the kept answer stays.
             fs::create_directories(managed.parent_path().parent_path() / "other" / "source");
             write_file(managed / "a-file-inside", "edited");
         },
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        create(c.id);
        ASSERT_TRUE(call("workspace_list", "{}").resolved) << c.id;
        ASSERT_TRUE(call("workspace_list", "{}").resolved) << c.id;
        const auto first = kept();
        ASSERT_NE(first, "none") << c.id;
        c.change(workspace_root(c.id) / "source");
        // Has to come before the next list, which could keep a new answer and hide the withdrawal.
        EXPECT_EQ(kept(), c.withdrawn ? "none" : first) << c.id;
        const auto listed = call("workspace_list", "{}");
        EXPECT_EQ(listed.resolved, !c.refused) << c.id << ": " << listed.json();
        if (c.refused) {
            EXPECT_TRUE(listed.value.find("message")->as_string().starts_with(*c.refused)) << listed.json();
        }
        EXPECT_EQ(listed.json(), list_keeping_nothing().json()) << c.id;
        // A refused row left in the table would fail the list of the next case, so each case
        // starts with no rows.
        ASSERT_TRUE(runtime_->store_database.execute("DELETE FROM workspaces").has_value());
        // Clears what a case put in there, such as the "source" folder, and makes the link target
        // anew under the same path.
        fs::remove_all(outside);
        fs::create_directories(outside);
    }
}

// A managed path through a link inside the root is never kept, and is
// followed afresh at every list: pointed out of the root, it is refused.
TEST_F(WorkspaceList, AListThroughALinkIsNotKept) {
    create("ws-1");
    const auto link = workspace_root("ws-1") / "link";
    // The link ends in the real managed folder inside the root, so the row loads and the first
    // list resolves.
    fs::create_directory_symlink(workspace_root("ws-1") / "source", link);
    ASSERT_TRUE(runtime_->store_database
                    .execute("UPDATE workspaces SET payload_json = ?1",
                             {fmt::format(R"({{"managed_path":"{}","initial_checkpoint_id":"c1"}})", link.string())})
                    .has_value());
    ASSERT_TRUE(call("workspace_list", "{}").resolved);
    EXPECT_EQ(kept(), "none");
    // Removes the link itself, not the folder it points to. The stored path stays the same, so the
    // refusal below can come only from following the link again.
    fs::remove(link);
    fs::create_directory_symlink(folder("outside"), link);
    const auto listed = call("workspace_list", "{}");
    EXPECT_EQ(listed.value.find("message")->as_string(), "workspace payload managed_path is outside store root")
        << listed.json();
}

}  // namespace
}  // namespace tavrins::testing
