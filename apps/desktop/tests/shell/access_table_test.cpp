/*
 * Pins down which commands a page may call, by running a table of calls against the built access
 * table and then checking the table's contents. The two tests complement each other: the first
 * shows the effect of the grants, the second catches a grant that no row happens to try. The
 * window patterns in the grants follow the glob rules tested last.
 */
#include "shell/access_table.hpp"

#include <gtest/gtest.h>

namespace tavrins::shell {
namespace {

struct AdmitCase {
    const char* command;
    const char* window;
    bool local;
    bool admitted;
};

class Admission : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(Admission, FollowsTheTable) {
    const auto table = build_interface_access_table();
    const auto& c = GetParam();
    const auto result =
        admit_page_command(table, c.command, c.window, c.window, CallOrigin{c.local, "https://x.test/"});
    EXPECT_EQ(result.has_value(), c.admitted) << c.command << " from " << c.window;
}

// The first four rows are the granted plugin commands. The two later dialog rows change one
// condition each, the window and then the origin, and either is enough to refuse. The last two
// have no "plugin:" prefix and are admitted even from another window and a non-local origin, so
// the grants govern plugin commands here.
INSTANTIATE_TEST_SUITE_P(Table, Admission,
                         ::testing::Values(AdmitCase{"plugin:dialog|open", "main", true, true},
                                           AdmitCase{"plugin:event|listen", "main", true, true},
                                           AdmitCase{"plugin:event|unlisten", "main", true, true},
                                           AdmitCase{"plugin:window|start_dragging", "main", true, true},
                                           AdmitCase{"plugin:event|emit", "main", true, false},
                                           AdmitCase{"plugin:event|emit_to", "main", true, false},
                                           AdmitCase{"plugin:dialog|save", "main", true, false},
                                           AdmitCase{"plugin:dialog|message", "main", true, false},
                                           AdmitCase{"plugin:updater|check", "main", true, false},
                                           AdmitCase{"plugin:window-state|save_window_state", "main", true, false},
                                           AdmitCase{"plugin:window|internal_toggle_maximize", "main", true, false},
                                           AdmitCase{"plugin:app|version", "main", true, false},
                                           AdmitCase{"plugin:path|resolve_directory", "main", true, false},
                                           AdmitCase{"plugin:webview|internal_toggle_devtools", "main", true, false},
                                           AdmitCase{"plugin:dialog|open", "other", true, false},
                                           AdmitCase{"plugin:dialog|open", "main", false, false},
                                           AdmitCase{"workspace_get", "main", true, true},
                                           AdmitCase{"any_new_command", "other", false, true}));

// Adding a grant, scope or denial anywhere must be matched here. There are 13 manifests but four
// grants, so having a manifest does not by itself allow a command.
TEST(AccessTable, HasExactlyTheFourGrantsAndNothingElse) {
    const auto t = build_interface_access_table();
    EXPECT_EQ(t.allowed.size(), 4u);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    EXPECT_TRUE(t.global_scopes.empty());
    EXPECT_FALSE(t.application_access);
    EXPECT_EQ(t.manifests.size(), 13u);
    // Each grant has a single entry, bound to local content in the window "main", with no webview
    // patterns to widen it.
    for (const auto& [name, entries] : t.allowed) {
        ASSERT_EQ(entries.size(), 1u) << name;
        EXPECT_TRUE(std::holds_alternative<LocalContext>(entries[0].context));
        EXPECT_EQ(entries[0].window_patterns, std::vector<std::string>{"main"});
        EXPECT_TRUE(entries[0].webview_patterns.empty());
    }
    EXPECT_EQ(not_allowed_by_acl_text("plugin:event|emit"), "Command plugin:event|emit not allowed by ACL");
}

// A pattern must cover the whole text, so "main" does not match "main2". In "ma*" the star takes
// "in2", in "m?in" the question mark takes the one character "a", and an empty pattern does not
// match a non-empty text.
TEST(GlobMatch, Patterns) {
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("ma*", "main2"));
    EXPECT_TRUE(glob_match("m?in", "main"));
    EXPECT_FALSE(glob_match("", "x"));
}

}  // namespace
}  // namespace tavrins::shell
