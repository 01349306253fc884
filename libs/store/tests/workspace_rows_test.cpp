/*
 * Runs the reading and writing of workspace rows against a real store in a temporary folder. The
 * fixture opens the store, creates the managed folder and inserts rows with hand-written payloads,
 * so that a test can store what the insert function would not be asked to write. The tests then
 * load, update, list, move and delete rows, and look at the table directly to see what was stored.
 * Reading a row depends on the disk as well as on the payload, so many cases set up folders, files
 * or links first. The last tests cover two small helpers that need no store.
 */
#include "tavrins/store/workspace_rows.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tavrins/store/workspace_store.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::store {
namespace {

namespace fs = std::filesystem;
using Code = WorkspaceRowError::Code;

class WorkspaceRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name "store" is part of the test data: one payload case leaves the root and
        // comes back through that name.
        auto opened = open_workspace_store(dir_.path() / "store");
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        // Uses the root as the store reports it, so the paths built here compare equal to the ones
        // it checks against. managed() starts from root_, which is why the folder is created only
        // after this.
        root_ = opened->store_root;
        database_ = opened->database;
        fs::create_directories(managed());
    }

    fs::path managed() const { return root_ / "workspaces" / "ws" / "source"; }

    // The id is fixed to 'ws', so a test that inserts again has to delete the earlier row first.
    // The payload goes in as it is, valid or not.
    void insert(std::string_view state, std::string payload_json) const {
        auto done = database_.execute(
            "INSERT INTO workspaces (workspace_id, display_name, state, created_at, updated_at, schema_version, "
            "payload_json) VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%SZ','now'), "
            "strftime('%Y-%m-%dT%H:%M:%SZ','now'), ?4, ?5)",
            {"ws", "Matter W", std::string(state), std::int64_t{3}, std::move(payload_json)});
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    // Reads the text straight from the table, so a test sees what was written and not what the
    // loader makes of it.
    std::string stored_payload() const {
        return database_.fetch_one("SELECT payload_json FROM workspaces WHERE workspace_id = 'ws'")->text(0).value();
    }

    std::expected<WorkspaceRecord, WorkspaceRowError> load() const {
        return load_workspace_row(database_, root_, "ws");
    }

    // Outlives database_, because members are destroyed in reverse order of declaration.
    tavrins::testing::TempDir dir_;
    fs::path root_;
    Database database_;
};

TEST_F(WorkspaceRowsTest, LoadsARowWithItsDefaults) {
    // The current checkpoint is a single space, the source mode is left out and there is a field
    // that the loader does not know.
    insert("active", R"({"managed_path":")" + managed().string() +
                         R"(","initial_checkpoint_id":"checkpoint-1","current_checkpoint_id":" ","unknown":[1]})");
    auto record = load();
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(record->workspace_id, "ws");
    EXPECT_EQ(record->display_name, "Matter W");
    EXPECT_EQ(record->state, "active");
    EXPECT_EQ(record->managed_path, managed());
    EXPECT_EQ(record->initial_checkpoint_id, "checkpoint-1");
    // A blank current checkpoint counts as absent, and an absent one falls back to the initial
    // checkpoint.
    EXPECT_EQ(record->current_checkpoint_id, "checkpoint-1");
    // The mode that applies when the payload names none.
    EXPECT_EQ(record->source_mode, WorkspaceSourceModeDto::CopyIn);
    EXPECT_EQ(load_workspace_row(database_, root_, "other").error().code, Code::NotFound);
}

// One stored payload (with {m} for the managed folder, {r} for the store
// root) in one state, and the start of the text loading fails with; empty
// means it loads.
struct PayloadCase {
    std::string_view name;
    // Decides how strict the path check is: exactly "active" requires the managed folder to exist,
    // while other states used here also load without it.
    std::string_view state;
    std::string_view payload;
    std::string_view error_prefix;
};

class PayloadRulesTest : public WorkspaceRowsTest, public ::testing::WithParamInterface<PayloadCase> {
protected:
    // Fills in the paths that are known only at run time. With the root at /t/store, "{r}-x/ws"
    // becomes "/t/store-x/ws".
    std::string expand(std::string_view pattern) const {
        std::string out(pattern);
        for (const auto& [mark, value] : {std::pair{"{m}", managed().string()}, std::pair{"{r}", root_.string()}}) {
            // Both marks are 3 characters long, hence the fixed length. The search starts again
            // from the front after each replacement, so it ends only because the inserted path
            // does not contain the mark.
            for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark)) out.replace(at, 3, value);
        }
        return out;
    }
};

TEST_P(PayloadRulesTest, AppliesTheReadingRules) {
    // The file and both links are made for each case, whether or not its payload uses them.
    std::ofstream(root_ / "a-file") << "not a folder";
    fs::create_symlink(managed(), root_ / "link");
    // A relative target is resolved from the folder that holds the link, so up leads to the parent
    // of the root.
    fs::create_symlink("..", root_ / "up");
    insert(GetParam().state, expand(GetParam().payload));
    auto record = load();
    // Needs a branch of its own, because each text starts with the empty prefix and the check
    // below would prove nothing.
    if (GetParam().error_prefix.empty()) {
        EXPECT_TRUE(record.has_value()) << record.error().text();
        return;
    }
    ASSERT_FALSE(record.has_value());
    // Compares only the start, so detail that follows the reason does not matter.
    EXPECT_TRUE(record.error().text().starts_with(GetParam().error_prefix)) << record.error().text();
}

// For a row that is not active and whose folder is gone, the path is judged by its text: {r}/gone
// passes, {r}/gone/../../x does not although it begins with the root, and {r}-x/ws fails because a
// shared run of letters is not a shared folder. Where the path exists, its resolved target counts:
// up leaves the root, while up/store/workspaces/ws/source leads back in and loads. The case with
// /tmp needs that folder to exist. BlankInitial is an ordinary literal so that the wide space
// U+3000 is turned into a character.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadRulesTest,
    ::testing::Values(
        PayloadCase{"MissingManagedPath", "active", R"({"initial_checkpoint_id":"c"})",
                    "parse workspace payload: missing field `managed_path`"},
        PayloadCase{"MissingInitial", "active", R"({"managed_path":"{m}"})",
                    "parse workspace payload: missing field `initial_checkpoint_id`"},
        PayloadCase{"DuplicateKey", "active",
                    R"({"managed_path":"{m}","initial_checkpoint_id":"c","managed_path":"{m}"})",
                    "parse workspace payload: duplicate field `managed_path`"},
        PayloadCase{
            "NullOptionalsReadAbsent", "active",
            R"({"managed_path":"{m}","initial_checkpoint_id":"c","current_checkpoint_id":null,"source_path":null})",
            ""},
        PayloadCase{"RelativeManagedPath", "active", R"({"managed_path":"workspaces/ws","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is not a stable absolute path"},
        PayloadCase{"ActiveTreeGone", "active", R"({"managed_path":"{r}/gone","initial_checkpoint_id":"c"})",
                    "canonicalize workspace managed_path: No such file or directory"},
        PayloadCase{"ArchivedTreeGoneInsideRoot", "archived",
                    R"({"managed_path":"{r}/gone","initial_checkpoint_id":"c"})", ""},
        PayloadCase{"CapitalisedActiveIsNotActive", "Active",
                    R"({"managed_path":"{r}/gone","initial_checkpoint_id":"c"})", ""},
        PayloadCase{"ArchivedTreeGoneWithDotDot", "archived",
                    R"({"managed_path":"{r}/gone/../../x","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is outside store root"},
        PayloadCase{"ArchivedTreeGoneOutsideRoot", "archived",
                    R"({"managed_path":"/nowhere/x","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is outside store root"},
        PayloadCase{"SiblingWithTheRootAsPrefix", "archived",
                    R"({"managed_path":"{r}-x/ws","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is outside store root"},
        PayloadCase{"ManagedPathIsAFile", "active", R"({"managed_path":"{r}/a-file","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is outside store root"},
        PayloadCase{"ManagedPathOutsideRoot", "active", R"({"managed_path":"/tmp","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is outside store root"},
        PayloadCase{"LinkResolvingInsideRoot", "active", R"({"managed_path":"{r}/link","initial_checkpoint_id":"c"})",
                    ""},
        PayloadCase{"LinkLeavingRoot", "active", R"({"managed_path":"{r}/up","initial_checkpoint_id":"c"})",
                    "workspace payload managed_path is outside store root"},
        PayloadCase{"LinkLeavingAndReturningInsideRoot", "active",
                    R"({"managed_path":"{r}/up/store/workspaces/ws/source","initial_checkpoint_id":"c"})", ""},
        PayloadCase{"BlankInitial", "active", "{\"managed_path\":\"{m}\",\"initial_checkpoint_id\":\" \\t\u3000\"}",
                    "workspace payload missing initial checkpoint"},
        PayloadCase{"RelativeSourcePath", "active",
                    R"({"managed_path":"{m}","initial_checkpoint_id":"c","source_path":"src"})",
                    "workspace payload source_path is not a stable absolute path"},
        PayloadCase{"SourcePathWithDotDot", "active",
                    R"({"managed_path":"{m}","initial_checkpoint_id":"c","source_path":"/src/../etc"})",
                    "workspace payload source_path is not a stable absolute path"},
        PayloadCase{"UnknownSourceMode", "active",
                    R"({"managed_path":"{m}","initial_checkpoint_id":"c","source_mode":"move-in"})",
                    "parse workspace payload: unknown variant `move-in`, expected `copy-in` or `reference-in-place`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceRowsTest, UpdateMovesTheCurrentCheckpointAndKeepsTheRest) {
    // The fields are stored in a different order from the one the update writes, with no current
    // checkpoint, so the comparison below shows a full rewrite.
    insert("active", R"({"source_path":"/src/matter","managed_path":")" + managed().string() +
                         R"(","source_mode":"reference-in-place","initial_checkpoint_id":"checkpoint-1"})");
    auto record = load();
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(record->source_mode, WorkspaceSourceModeDto::ReferenceInPlace);
    // Sets both times to a value that no clock gives, so it is plain afterwards which of them the
    // update has touched.
    ASSERT_TRUE(database_.execute("UPDATE workspaces SET updated_at = 'then', created_at = 'then'").has_value());

    auto moved = update_workspace_payload(database_, root_, *record, "checkpoint-2");
    ASSERT_TRUE(moved.has_value()) << moved.error().text();
    // The payload is written anew in a fixed field order, and the current checkpoint is now
    // spelled out. The comparison is on the exact text, so a change in order or spacing fails too.
    EXPECT_EQ(stored_payload(),
              R"({"managed_path":")" + managed().string() +
                  R"(","initial_checkpoint_id":"checkpoint-1","current_checkpoint_id":"checkpoint-2",)"
                  R"("source_mode":"reference-in-place","source_path":"/src/matter"})");
    auto row = database_.fetch_one("SELECT created_at, updated_at, display_name, state FROM workspaces");
    EXPECT_EQ(row->text(0).value(), "then");
    // The time itself cannot be known in advance, so only its form is checked: 20 characters,
    // ending in Z for UTC.
    EXPECT_EQ(row->text(1)->size(), std::string_view("2026-07-08T09:15:00Z").size());
    EXPECT_EQ(row->text(1)->back(), 'Z');
    EXPECT_EQ(row->text(2).value(), "Matter W");
    EXPECT_EQ(row->text(3).value(), "active");
    // Loading again shows that the rewritten payload passes the same reading rules as the first
    // one.
    EXPECT_EQ(load()->current_checkpoint_id, "checkpoint-2");
}

TEST_F(WorkspaceRowsTest, UpdateWritesNothingWhenTheStoredPayloadFailsItsChecks) {
    insert("active", R"({"managed_path":")" + managed().string() + R"(","initial_checkpoint_id":"c"})");
    auto record = load();
    ASSERT_TRUE(record.has_value());
    // The record in hand was valid when it was loaded. Removing the folder now shows that the
    // update does not rely on it but checks the stored row again.
    fs::remove_all(managed());
    const auto before = stored_payload();
    auto refused = update_workspace_payload(database_, root_, *record, "c2");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with("canonicalize workspace managed_path: ")) << refused.error().text();
    // The refusal comes before the write, so a failed update leaves the payload as it was.
    EXPECT_EQ(stored_payload(), before);

    // With the row gone, the update fails in its query and reports a store error, not a success
    // that changed no row.
    ASSERT_TRUE(database_.execute("DELETE FROM workspaces").has_value());
    EXPECT_EQ(update_workspace_payload(database_, root_, *record, "c2").error().text(),
              "store error: no rows returned by a query that expected to return at least one row");
}

TEST_F(WorkspaceRowsTest, CreatedRowsListInIdOrderAndAnIdIsTakenOnce) {
    // Also creates the folder that the payload names. An active row whose folder is missing would
    // fail its checks when it is listed.
    const auto payload = [&](const std::string& id) {
        fs::create_directories(root_ / "workspaces" / id / "source");
        return R"({"managed_path":")" + (root_ / "workspaces" / id / "source").string() +
               R"(","initial_checkpoint_id":")" + id + R"(-initial"})";
    };
    // Inserted in reverse, so the sorted list below cannot come from the order of insertion.
    for (const std::string id : {"ws-b", "ws-a"}) {
        auto inserted = insert_workspace_row(database_, {id, "Matter " + id, "active", 3, payload(id)});
        ASSERT_TRUE(inserted.has_value()) << inserted.error().text();
    }
    // A taken id is refused and not overwritten, so the first display name must still be there.
    EXPECT_FALSE(insert_workspace_row(database_, {"ws-a", "Again", "active", 3, payload("ws-a")}).has_value());
    EXPECT_EQ(database_.fetch_one("SELECT display_name FROM workspaces WHERE workspace_id = 'ws-a'")->text(0).value(),
              "Matter ws-a");

    EXPECT_EQ(list_workspace_ids(database_).value(), (std::vector<std::string>{"ws-a", "ws-b"}));
    auto listed = list_workspace_rows(database_, root_);
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ((*listed)[0].workspace_id, "ws-a");
    // Compares the whole result with that of a single load, so listing and loading are held to the
    // same rules.
    EXPECT_EQ((*listed)[0].record, load_workspace_row(database_, root_, "ws-a"));
    // The payload has no current checkpoint, so the listed record shows the initial one.
    EXPECT_EQ((*listed)[1].record->current_checkpoint_id, "ws-b-initial");

    // One row that fails its checks keeps its error; the others still read.
    fs::remove_all(root_ / "workspaces" / "ws-b" / "source");
    listed = list_workspace_rows(database_, root_);
    // The list as a whole still succeeds. The failure sits in the record of its own row, next to
    // the id, so a caller has to check each record before using it.
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    EXPECT_TRUE((*listed)[0].record.has_value());
    EXPECT_EQ((*listed)[1].workspace_id, "ws-b");
    EXPECT_EQ((*listed)[1].record.error().code, WorkspaceRowError::Code::CanonicalizeManagedPath);
}

TEST_F(WorkspaceRowsTest, TheStateMovesOnlyFromTheStateExpectedUntilTheRowIsDeleted) {
    insert("active", R"({"managed_path":")" + managed().string() + R"(","initial_checkpoint_id":"c"})");
    EXPECT_EQ(load_workspace_state(database_, "ws").value(), "active");
    // An unknown id is an empty value here and not an error, unlike in load_workspace_row, which
    // answers NotFound.
    EXPECT_EQ(load_workspace_state(database_, "other").value(), std::nullopt);
    ASSERT_TRUE(database_.execute("UPDATE workspaces SET updated_at = 'then'").has_value());

    // The arguments are the id, the state expected and the state to set. The row is active, so
    // expecting archived matches nothing, and the answer is false and not an error.
    EXPECT_FALSE(set_workspace_state_if(database_, "ws", "archived", "active").value());
    // A missing row gives the same false as a wrong state, so a caller that must tell them apart
    // has to read the state as well.
    EXPECT_FALSE(set_workspace_state_if(database_, "other", "active", "archived").value());
    // A move that did not happen must not touch the time of the last update.
    EXPECT_EQ(database_.fetch_one("SELECT updated_at FROM workspaces")->text(0).value(), "then");
    EXPECT_TRUE(set_workspace_state_if(database_, "ws", "active", "archived").value());
    EXPECT_EQ(load_workspace_state(database_, "ws").value(), "archived");
    EXPECT_NE(database_.fetch_one("SELECT updated_at FROM workspaces")->text(0).value(), "then");

    // The row is archived by now. Deleting it again gives NotFound, so a caller can tell that
    // there was nothing left to delete.
    EXPECT_TRUE(delete_workspace_row(database_, "ws").has_value());
    EXPECT_EQ(delete_workspace_row(database_, "ws").error().code, Code::NotFound);
    EXPECT_EQ(load_workspace_state(database_, "ws").value(), std::nullopt);
}

// What a removal reads: an active row whose copy was removed by hand reads
// as a row that is not active would; any other failure stands.
TEST_F(WorkspaceRowsTest, ARemovalReadsARowWhoseCopyIsGone) {
    std::ofstream(root_ / "a-file") << "not a folder";
    struct Case {
        std::string managed_path;
        std::string error_prefix;  // empty: it reads
    };
    // Only a missing folder inside the root is forgiven. /nowhere/x is missing too but lies
    // outside, so it keeps the error of the ordinary load, and a path that leads to a file is
    // refused as before. The second case relies on /nowhere not existing on the machine.
    const std::vector<Case> cases{
        {(root_ / "gone").string(), ""},
        {"/nowhere/x", "canonicalize workspace managed_path: No such file or directory"},
        {(root_ / "a-file").string(), "workspace payload managed_path is outside store root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.managed_path);
        // The fixture inserts under one fixed id, so the row of the previous case has to go first.
        ASSERT_TRUE(database_.execute("DELETE FROM workspaces").has_value());
        insert("active", R"({"managed_path":")" + c.managed_path + R"(","initial_checkpoint_id":"c"})");
        auto record = load_workspace_row_for_removal(database_, root_, "ws");
        if (!c.error_prefix.empty()) {
            ASSERT_FALSE(record.has_value());
            EXPECT_TRUE(record.error().text().starts_with(c.error_prefix)) << record.error().text();
            continue;
        }
        ASSERT_TRUE(record.has_value()) << record.error().text();
        // The missing folder is overlooked, but the state is reported as stored and not turned
        // into another one.
        EXPECT_EQ(record->state, "active");
        // There is no folder to resolve, so the path comes back as the payload spells it.
        EXPECT_EQ(record->managed_path, fs::path(c.managed_path));
        EXPECT_EQ(record->current_checkpoint_id, "c");
    }
    // Forgiving a missing folder does not extend to a missing row.
    EXPECT_EQ(load_workspace_row_for_removal(database_, root_, "other").error().code, Code::NotFound);
}

TEST(ManagedWorkspaceRoot, IsTheParentOfTheManagedSource) {
    EXPECT_EQ(managed_workspace_root("/store/workspaces/ws/source").value(), fs::path("/store/workspaces/ws"));
    // The standard parent of a path with a trailing slash is the same path without it, here
    // .../ws/source, so the slash has to be dealt with before the parent is taken.
    EXPECT_EQ(managed_workspace_root("/store/workspaces/ws/source/").value(), fs::path("/store/workspaces/ws"));
    // "/" is its own parent in the standard library and "" has none. Both must end in an error, or
    // a caller would take the file system's root or an empty path for a workspace.
    for (const char* rootless : {"/", ""})
        EXPECT_EQ(managed_workspace_root(rootless).error().text(), "workspace managed source has no parent")
            << rootless;
}

// These spellings are stored in payloads and are the ones the loader accepts, so changing one
// would make rows already written unreadable.
TEST(WorkspaceSourceMode, IsWrittenInKebabCase) {
    EXPECT_EQ(serialize_workspace_source_mode(WorkspaceSourceModeDto::CopyIn), "copy-in");
    EXPECT_EQ(serialize_workspace_source_mode(WorkspaceSourceModeDto::ReferenceInPlace), "reference-in-place");
}

}  // namespace
}  // namespace tavrins::store
