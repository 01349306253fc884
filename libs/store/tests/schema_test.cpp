// The schema as the file format fixes it: tables, indexes, keys and cascades.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/store/migrations.hpp"
#include "tavrins/store/workspace_store.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::store {
namespace {

// Gives each test a newly opened store in a temporary folder of its own, so the schema is looked
// at as opening leaves it and no test sees rows that another one added.
class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_workspace_store(dir_.path());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // database_ that was not set.
        ASSERT_TRUE(opened.has_value()) << opened.error().text();
        // Taken out of the local result, because the tests go on using it after SetUp has
        // returned.
        database_ = opened->database;
    }

    // Names in sqlite_master of one type, "table" or "index", in the order SQLite sorts them. The
    // filter drops the indexes that SQLite makes by itself for primary keys and unique
    // constraints; other internal names, such as sqlite_sequence, stay in.
    std::vector<std::string> names(std::string_view type) const {
        auto rows = database_.fetch_all(
            "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_autoindex%' "
            "ORDER BY name",
            {std::string(type)});
        std::vector<std::string> out;
        for (const auto& r : *rows) out.push_back(r.text(0).value());
        return out;
    }

    // Hands a failure back as a value, so the same helper serves statements that must work and
    // statements that must be refused. On success it gives the number of rows changed.
    std::expected<std::uint64_t, StoreError> run(std::string_view sql) const { return database_.execute(sql); }

    // A workspace with one review packet, one audit event and a grid column.
    void seed() const {
        // Parents come before the rows that name them: the workspace, then the packet and the
        // event, then grid 'g', which names packet 'p', then the column, which names 'g'. The
        // packet would be refused if workspace 'ws' were not there yet.
        for (std::string_view sql : {
                 "INSERT INTO workspaces VALUES ('ws', 'W', 'active', 't', 't', 3, '{}')",
                 "INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, "
                 "updated_at, schema_version, payload_json) VALUES ('p', 'ws', 'tavrin_run', 'ready_for_review', 't', "
                 "'t', 3, '{}')",
                 "INSERT INTO audit_events (audit_event_id, workspace_id, event_type, event_hash, created_at, "
                 "schema_version, payload_json) VALUES ('a', 'ws', 'created', 'h', 't', 3, '{}')",
                 "INSERT INTO tabular_grids VALUES ('g', 'ws', 'p', 'T', 'h', 'open', 't', 't', 3, '{}')",
                 "INSERT INTO grid_columns VALUES ('c1', 'g', 'ws', 'key', 'text', 'high', NULL, 0, 3, '{}')",
             }) {
            auto done = run(sql);
            // A fatal assertion ends seed() and not the test that called it, so the message
            // carries the statement to show which row is missing from what follows.
            ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().text();
        }
    }

    // Declared before database_, so it is destroyed after it: the database handle goes before the
    // folder its file lies in.
    tavrins::testing::TempDir dir_;
    Database database_;
};

TEST_F(SchemaTest, HoldsExactlyTheTablesAndIndexesOfVersion3) {
    // Must be kept in sorted order, since names() sorts and the vectors are compared element by
    // element. An underscore sorts before a letter, which puts tavrin_runs ahead of tavrins, and
    // the migrations table has to sort before approvals. SQLite adds sqlite_sequence itself once a
    // table uses AUTOINCREMENT.
    const std::vector<std::string> tables{std::string(kMigrationsTable),
                                          "approvals",
                                          "artifacts",
                                          "audit_events",
                                          "checkpoints",
                                          "checks",
                                          "column_runs",
                                          "conflict_cards",
                                          "context_items",
                                          "grid_cells",
                                          "grid_columns",
                                          "grid_rows",
                                          "messages",
                                          "review_packets",
                                          "run_events",
                                          "shared_workspace_channels",
                                          "sqlite_sequence",
                                          "store_schema_version",
                                          "tabular_grids",
                                          "tasks",
                                          "tavrin_runs",
                                          "tavrins",
                                          "teammate_devices",
                                          "workspace_threads",
                                          "workspaces"};
    // Equality works both ways: a table that is missing and a table that is not listed both fail,
    // so a schema change has to be written down here too.
    EXPECT_EQ(names("table"), tables);
    // Only indexes with a name of their own appear. A unique constraint, like those on
    // grid_columns, is checked by the refused inserts in the next test instead.
    const std::vector<std::string> indexes{"idx_approvals_packet",
                                           "idx_artifacts_source_hash",
                                           "idx_artifacts_workspace_kind",
                                           "idx_audit_events_type_created",
                                           "idx_audit_events_workspace_seq",
                                           "idx_checkpoints_device_sequence",
                                           "idx_checkpoints_workspace_created",
                                           "idx_checks_packet_status",
                                           "idx_checks_workspace_kind",
                                           "idx_column_runs_column_source",
                                           "idx_column_runs_grid_state",
                                           "idx_conflict_cards_packet_state",
                                           "idx_context_items_source_hash",
                                           "idx_context_items_workspace",
                                           "idx_grid_cells_grid_gate",
                                           "idx_grid_cells_run_state",
                                           "idx_grid_cells_source_hash",
                                           "idx_grid_columns_grid",
                                           "idx_grid_rows_grid",
                                           "idx_grid_rows_source_hash",
                                           "idx_messages_thread_sequence",
                                           "idx_messages_workspace_created",
                                           "idx_review_packets_thread",
                                           "idx_review_packets_workspace_status",
                                           "idx_run_events_run_sequence",
                                           "idx_run_events_workspace_created",
                                           "idx_shared_workspace_channels_workspace",
                                           "idx_tabular_grids_source_hash",
                                           "idx_tabular_grids_workspace",
                                           "idx_tasks_workspace_state",
                                           "idx_tavrin_runs_workspace_state",
                                           "idx_tavrins_workspace_state",
                                           "idx_teammate_devices_origin_sequence",
                                           "idx_teammate_devices_workspace_trust",
                                           "idx_workspace_threads_workspace",
                                           "idx_workspaces_state"};
    EXPECT_EQ(names("index"), indexes);
}

TEST_F(SchemaTest, RefusesRowsThatBreakAReferenceOrAConstraint) {
    // The refusals need something to collide with: column 'c1' of grid 'g' has the key 'key' and
    // position 0.
    seed();
    // Each statement breaks one rule and is otherwise valid. Workspace 'ws4' differs from the
    // seeded one in its id and in schema version 4, which store_schema_version does not hold;
    // packet 'p2' names an unknown workspace; versions 0 and -1 fail the check on the version;
    // column 'c2' takes the free position 1 but repeats the key 'key'.
    const std::array<std::pair<std::string_view, std::string_view>, 5> refused{{
        {"INSERT INTO workspaces VALUES ('ws4', 'W', 'active', 't', 't', 4, '{}')", "FOREIGN KEY constraint failed"},
        {"INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, updated_at, "
         "schema_version, payload_json) VALUES ('p2', 'nobody', 'k', 's', 't', 't', 3, '{}')",
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO store_schema_version VALUES (0, 't', 'zero')", "CHECK constraint failed"},
        {"INSERT INTO store_schema_version VALUES (-1, 't', 'negative')", "CHECK constraint failed"},
        {"INSERT INTO grid_columns VALUES ('c2', 'g', 'ws', 'key', 'text', 'high', NULL, 1, 3, '{}')",
         "UNIQUE constraint failed: grid_columns.grid_id, grid_columns.column_key"},
    }};
    // A refused statement leaves no row behind, so the cases do not depend on their order. SQLite
    // enforces foreign keys only on a connection where they are switched on, so the first two
    // cases also show that the opened database has them on.
    for (const auto& [sql, why] : refused) {
        auto done = run(sql);
        ASSERT_FALSE(done.has_value()) << sql;
        // Looks for the reason anywhere in the text, since the error may put words of its own
        // around SQLite's message.
        EXPECT_NE(done.error().text().find(why), std::string::npos) << done.error().text();
    }
    // The counterpart of the 'c2' case: the key 'other' is free, but position 0 belongs to 'c1'.
    // The two cases together show that key and position are each unique within a grid.
    EXPECT_NE(run("INSERT INTO grid_columns VALUES ('c3', 'g', 'ws', 'other', 'text', 'high', NULL, 0, 3, '{}')")
                  .error()
                  .text()
                  .find("UNIQUE constraint failed: grid_columns.grid_id, grid_columns.position"),
              std::string::npos);
}

TEST_F(SchemaTest, DeletingAWorkspaceCascadesButKeepsItsAuditTrail) {
    seed();
    // SQLite counts only the rows that the statement deletes directly, so the result is 1 even
    // though the cascade removes more.
    ASSERT_EQ(run("DELETE FROM workspaces WHERE workspace_id = 'ws'").value(), 1u);
    // Counting whole tables is enough, because seed() put in the only rows they have.
    for (std::string_view table : {"review_packets", "tabular_grids", "grid_columns"})
        EXPECT_EQ(database_.fetch_one(fmt::format("SELECT count(*) FROM {}", table))->integer(0).value(), 0) << table;
    auto audit = database_.fetch_one("SELECT workspace_id FROM audit_events WHERE audit_event_id = 'a'");
    ASSERT_TRUE(audit.has_value());
    // The event outlives its workspace, and its reference is set to null. The column must
    // therefore stay nullable, and a reader of the audit trail has to expect events without a
    // workspace.
    EXPECT_EQ(audit->optional_text(0).value(), std::nullopt);
}

TEST_F(SchemaTest, InsertOrReplaceOfAPacketReplacesTheRow) {
    // The row to be replaced is packet 'p', with source kind 'tavrin_run' and payload '{}'.
    seed();
    // The id 'p' is taken, so SQLite deletes the old row and inserts this one in its place. A
    // plain INSERT would be refused for the duplicate key.
    auto replaced =
        run("INSERT OR REPLACE INTO review_packets (review_packet_id, workspace_id, source_kind, status, "
            "created_at, updated_at, schema_version, payload_json) VALUES ('p', 'ws', 'handoff', "
            "'ready_for_review', 't', 't', 3, '{\"x\":1}')");
    ASSERT_TRUE(replaced.has_value()) << replaced.error().text();
    // Needs no WHERE, as 'p' is still the only packet.
    auto row = database_.fetch_one("SELECT source_kind, payload_json FROM review_packets");
    EXPECT_EQ(row->text(0).value(), "handoff");
    EXPECT_EQ(row->text(1).value(), "{\"x\":1}");
}

}  // namespace
}  // namespace tavrins::store
