/*
 * The audit command is called through a real dispatcher and its answer is checked in two ways: as
 * exact text at both ends, and row by row against the command registry. A last test builds rows
 * from chosen indices without the dispatcher. The expected counts and names are written out by
 * hand, so a change to a command's scope or role has to be repeated here.
 */
#include "audit/commands.hpp"

#include <map>

#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "ipc/catalogue.hpp"
#include "ipc/registry.hpp"

namespace tavrins::app::audit {
namespace {

using ipc::AppHandle;
using ipc::command_name_by_index;
using ipc::CommandRegistry;
using ipc::Dispatcher;
using ipc::EventHub;
using ipc::kCommandCount;
using ipc::TaskRuntime;

// The dispatcher is built from `registry` and `tasks`, and members are initialised in the order
// they are declared, so it has to stay below them.
class Audit : public ::testing::Test {
protected:
    CommandRegistry registry = app::command_registry();
    TaskRuntime tasks{2};
    Dispatcher dispatcher{registry, tasks, AppHandle(EventHub::create(), {}), std::make_shared<runtime::AppRuntime>()};
};

TEST_F(Audit, AnswersTheSameBytesWhateverThePayload) {
    const auto first = testing::call(dispatcher, "active_principal_command_context_audit", testing::json("{}"));
    ASSERT_TRUE(first.resolved);
    // An object with an unknown member, a null and an array: the command answers each as it
    // answers `{}`, so its payload is ignored rather than checked.
    for (const char* payload : {R"({"req":{"x":1}})", "null", "[1,2]"}) {
        const auto again = testing::call(dispatcher, "active_principal_command_context_audit", testing::json(payload));
        ASSERT_TRUE(again.resolved) << payload;
        EXPECT_EQ(again.json(), first.json()) << payload;
    }

    const std::string text = first.json();
    // The first two and the last two rows are pinned as text, which also fixes the order of
    // members within a row and puts `uiState` after `policies`.
    EXPECT_TRUE(text.starts_with(
        R"({"policies":[{"command":"active_principal_command_context_audit","scope":"global","minimumWorkspaceRole":null},)"
        R"({"command":"workspace_list","scope":"activePrincipalScoped","minimumWorkspaceRole":"viewer"},)"));
    EXPECT_TRUE(text.ends_with(
        R"({"command":"package_rollback","scope":"developerAdminScoped","minimumWorkspaceRole":null},)"
        R"({"command":"workspace_folders_without_rows","scope":"activePrincipalScoped","minimumWorkspaceRole":"viewer"}],)"
        R"("uiState":"success"})"));
}

TEST_F(Audit, HoldsOneRowPerCommandInRegistryOrder) {
    const auto out = testing::call(dispatcher, "active_principal_command_context_audit", testing::json("{}"));
    const auto& rows = out.value.find("policies")->as_array();
    // Stops the test on a wrong size, so `i` stays below `kCommandCount` when it is passed to
    // `command_name_by_index`.
    ASSERT_EQ(rows.size(), kCommandCount);

    std::map<std::string, int> groups;
    std::vector<std::string> owners, reviewers;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i].as_object();
        // The members are read by position below: command, scope, then role.
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0].first, "command");
        EXPECT_EQ(row[0].second.as_string(), command_name_by_index(i));
        const auto& role = row[2].second;
        // A row without a role gets the word "null", so it is counted under a key such as
        // `global/null`.
        const std::string role_text = role.is_null() ? "null" : role.as_string();
        ++groups[row[1].second.as_string() + "/" + role_text];
        if (role_text == "owner") owners.push_back(row[0].second.as_string());
        if (role_text == "reviewer") reviewers.push_back(row[0].second.as_string());
    }
    // The maps are compared whole, so an unexpected group fails as well as a wrong count. The
    // counts add up to 69, which must equal `kCommandCount`: a new command raises one of them.
    EXPECT_EQ(groups, (std::map<std::string, int>{{"global/null", 6},
                                                  {"activePrincipalScoped/viewer", 13},
                                                  {"activePrincipalScoped/null", 1},
                                                  {"teamAccountScoped/reviewer", 4},
                                                  {"teamAccountScoped/editor", 31},
                                                  {"ownerAdminScoped/owner", 1},
                                                  {"developerAdminScoped/null", 13}}));
    // Both lists were filled in row order, so the names must stand here in registry order.
    EXPECT_EQ(owners, (std::vector<std::string>{"workspace_delete_permanently"}));
    EXPECT_EQ(reviewers, (std::vector<std::string>{"review_packet_apply", "review_packet_apply_selected",
                                                   "review_packet_discard", "review_packet_transition"}));
}

TEST(AuditTable, EntriesFollowTheGivenIndices) {
    std::vector<CommandContextEntry> entries;
    // The indices are out of order on purpose of the check: 13, 0, 30 must give the rows of those
    // commands in that same order, neither sorted nor filled up with the ones between.
    const std::array<std::uint8_t, 3> indices = {13, 0, 30};
    fill_command_context_entries(indices, entries);
    const auto rows = command_policy_rows(entries);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(
        wire::to_json(rows),
        R"([{"command":"workspace_delete_permanently","scope":"ownerAdminScoped","minimumWorkspaceRole":"owner"},)"
        R"({"command":"active_principal_command_context_audit","scope":"global","minimumWorkspaceRole":null},)"
        R"({"command":"auth_session_boundary","scope":"activePrincipalScoped","minimumWorkspaceRole":null}])");
    EXPECT_EQ(command_context_table().size(), kCommandCount);
}

}  // namespace
}  // namespace tavrins::app::audit
