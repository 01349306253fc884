/*
 * Pins down how a workspace store's schema is created, upgraded and refused on opening. Tests
 * bring a store file into some state, by opening it once or by writing a version 1 store by hand,
 * may change it with plain SQL outside the migration layer, and open it again. They then compare
 * the error text, the rows or the bytes of the file. Two tables are watched:
 * `store_schema_version`, which migration 1's script creates, and the one named by
 * `kMigrationsTable`, which records the migrations applied.
 */
#include "tavrins/store/migrations.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/store/workspace_store.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::store {
namespace {

namespace fs = std::filesystem;

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

using testing::read_file;

// The scripts are frozen: a store that recorded these digests must keep
// opening. Changing a script means adding a migration instead.
TEST(Migrations, ScriptsAreFrozenWithCrLfLineEnds) {
    const auto m = workspace_store_migrations();
    // The loop runs to `m.size()` and indexes `expected`, so another count has to end the test
    // here. A new migration needs its own row in `expected`.
    ASSERT_EQ(m.size(), 3u);
    const std::array<std::tuple<std::int64_t, std::string_view, std::string_view>, 3> expected{{
        {1, "workspace store",
         "d4d7899cebbdd16ac161117a9013b3d0f89fec9f890d5f36b5de5f5bb3dfa37603f072d6a971acccdb293a8e330c1e22"},
        {2, "device identity causal sequence",
         "d3f5e712dec8d924b0ecdabdb59d003b27d4ae39b0882eed708876c29bb519b9621eaf64ffebfc5b0460d094132f8f6b"},
        {3, "run transcript events",
         "9d75fb10c5e2d8fb7cfd27923f1752807cb1d36c5e145b898daa0e71489c248adbe446eabb47a932465f242d1905dfe2"},
    }};
    for (std::size_t i = 0; i < m.size(); ++i) {
        const auto& [version, description, digest] = expected[i];
        EXPECT_EQ(m[i].version, version);
        EXPECT_EQ(m[i].description, description);
        EXPECT_EQ(hex(m[i].checksum), digest) << "migration " << version << " was changed";
        EXPECT_TRUE(m[i].script.starts_with("PRAGMA foreign_keys = ON;\r\n"));
        // Checks that a CR stands before each LF. A checkout or an editor that turned the line
        // ends into bare LF would change the script's bytes; the message gives the place.
        for (std::size_t at = m[i].script.find('\n'); at != std::string_view::npos; at = m[i].script.find('\n', at + 1))
            ASSERT_EQ(m[i].script[at - 1], '\r') << "bare LF in migration " << version << " at byte " << at;
    }
}

class MigrationsTest : public ::testing::Test {
protected:
    // The fixture makes neither folder, so a first `open` has to create both.
    fs::path root() const { return dir_.path() / "app" / "workspace-store"; }
    fs::path file() const { return root() / kStoreFileName; }

    // The result holds the store by value. A test that keeps it holds the store to its end, while
    // `ASSERT_TRUE(open().has_value())` destroys it with that statement, before the file is read
    // or changed.
    std::expected<OpenedStore, StoreError> open() const { return open_workspace_store(root()); }

    // Runs statements on the store file directly, outside the migration layer.
    void sql(std::string_view script) const {
        auto database = Database::connect(file());
        // In a helper a failed ASSERT_ macro returns from the helper only; the calling test goes
        // on with the file as it is.
        ASSERT_TRUE(database.has_value());
        auto done = database->with_connection([&](Connection& c) { return c.execute_script(script); });
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    std::int64_t count(const Database& database, std::string_view table) const {
        // The table's name goes into the text because SQL cannot bind one as a parameter. The
        // table has to exist: the result is used without a check.
        return database.fetch_one(fmt::format("SELECT count(*) FROM {}", table))->integer(0).value();
    }

    // A store as a build that knew only migration 1 left it.
    void write_version_1_store(std::string_view rows_after = {}) const {
        fs::create_directories(root());
        const auto& m1 = workspace_store_migrations()[0];
        auto database = Database::connect(file());
        ASSERT_TRUE(database.has_value());
        auto done = database->with_connection([&](Connection& c) -> std::expected<void, StoreError> {
            // The bookkeeping table is written out here and not taken from the migration layer, so
            // its columns have to fit what that layer reads and writes.
            auto r =
                c.execute(fmt::format("CREATE TABLE {} (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
                                      "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN "
                                      "NOT NULL, checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)",
                                      kMigrationsTable));
            if (!r) return std::unexpected(r.error());
            if (auto s = c.execute_script(m1.script); !s) return s;
            // The checksum is that of script 1 itself, so `open` takes version 1 as applied and
            // goes on to 2. The 1000 is a mark: a test reads it back to see that the row was not
            // written anew.
            r = c.execute(fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                                      "VALUES (1, ?1, TRUE, ?2, 1000)",
                                      kMigrationsTable),
                          {std::string(m1.description), Blob{{m1.checksum.begin(), m1.checksum.end()}}});
            if (!r) return std::unexpected(r.error());
            // Runs last, when the tables of version 1 and its bookkeeping row exist, so a caller
            // can add rows of either kind.
            if (!rows_after.empty()) return c.execute_script(rows_after);
            return {};
        });
        ASSERT_TRUE(done.has_value()) << done.error().text();
    }

    tavrins::testing::TempDir dir_;
};

TEST_F(MigrationsTest, FirstStartCreatesTheFolderAndAppliesAllThree) {
    auto store = open();
    ASSERT_TRUE(store.has_value()) << store.error().text();
    EXPECT_TRUE(fs::is_regular_file(file()));
    // A temporary folder may be reached through a link, so the path is compared in its resolved
    // form.
    EXPECT_EQ(store->store_root, fs::canonical(root()));

    auto versions =
        store->database.fetch_all("SELECT version, applied_at, description FROM store_schema_version ORDER BY version");
    ASSERT_EQ(versions->size(), 3u);
    const std::array<std::pair<std::string_view, std::string_view>, 3> rows{{
        {"2026-06-25T00:00:00Z", "R-02 initial workspace store schema"},
        {"2026-06-27T00:00:00Z", "R-13 device identity and per-device causal sequence"},
        {"2026-07-08T00:00:00Z", "LF-04 run-transcript event stream + resume cursor"},
    }};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ((*versions)[i].integer(0).value(), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ((*versions)[i].text(1).value(), rows[i].first);
        EXPECT_EQ((*versions)[i].text(2).value(), rows[i].second);
    }

    auto recorded = store->database.fetch_all(fmt::format(
        "SELECT version, description, success, checksum, execution_time FROM {} ORDER BY version", kMigrationsTable));
    ASSERT_EQ(recorded->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& m = workspace_store_migrations()[i];
        const auto& row = (*recorded)[i];
        EXPECT_EQ(row.integer(0).value(), m.version);
        EXPECT_EQ(row.text(1).value(), m.description);
        EXPECT_EQ(row.integer(2).value(), 1);
        EXPECT_EQ(row.blob(3)->bytes, std::vector<std::uint8_t>(m.checksum.begin(), m.checksum.end()));
        // The time taken differs from run to run, so only its sign is checked.
        EXPECT_GE(row.integer(4).value(), 0);
    }
}

TEST_F(MigrationsTest, ALaterStartAddsNothing) {
    ASSERT_TRUE(open().has_value());
    const auto before = read_file(file());
    auto again = open();
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(count(again->database, "store_schema_version"), 3);
    EXPECT_EQ(count(again->database, kMigrationsTable), 3);
    // Counts alone would miss a row rewritten in place, so the file's bytes are compared too.
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(MigrationsTest, AVersion1StoreGainsVersions2And3AndKeepsItsRows) {
    write_version_1_store(
        "INSERT INTO workspaces VALUES ('ws', 'W', 'active', 't', 't', 1, '{}');"
        "INSERT INTO checkpoints VALUES ('cp', 'ws', 'initial', 't', 0, 1, '{}');"
        "INSERT INTO teammate_devices VALUES ('dev', 'ws', 'p', 'trusted', 'k', NULL, NULL, 1, '{}');");
    auto store = open();
    ASSERT_TRUE(store.has_value()) << store.error().text();
    EXPECT_EQ(count(store->database, "store_schema_version"), 3);
    EXPECT_EQ(count(store->database, kMigrationsTable), 3);
    EXPECT_EQ(count(store->database, "run_events"), 0);
    for (std::string_view table : {"checkpoints", "teammate_devices"}) {
        // Each table holds the one row written above, so no WHERE is needed. The row was written
        // without these two columns and has to get "legacy-device" and 1 from the upgrade.
        auto row =
            store->database.fetch_one(fmt::format("SELECT originating_device_id, device_sequence FROM {}", table));
        ASSERT_TRUE(row.has_value()) << table;
        EXPECT_EQ(row->text(0).value(), "legacy-device");
        EXPECT_EQ(row->integer(1).value(), 1);
    }
    // Version 1 keeps the row it had.
    EXPECT_EQ(
        store->database.fetch_one(fmt::format("SELECT execution_time FROM {} WHERE version = 1", kMigrationsTable))
            ->integer(0)
            .value(),
        1000);
}

TEST_F(MigrationsTest, AStoreFromANewerBuildIsRefusedAndLeftUnchanged) {
    ASSERT_TRUE(open().has_value());
    sql(
        fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                    "VALUES (4, 'from the future', TRUE, x'00', 1)",
                    kMigrationsTable));
    // Read after the row is in, so the comparison at the end covers only what the refused `open`
    // did.
    const auto before = read_file(file());
    auto refused = open();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "store migrations: migration 4 was previously applied but is missing in the resolved migrations");
    EXPECT_EQ(read_file(file()), before);
}

TEST_F(MigrationsTest, AModifiedChecksumStopsBeforeLaterMigrations) {
    // Version and description are right and only the checksum differs, while version 3 is still to
    // be applied. Opening has to stop at 2 rather than pass over it.
    write_version_1_store(
        fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                    "VALUES (2, 'device identity causal sequence', TRUE, x'0102', 1)",
                    kMigrationsTable));
    auto refused = open();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "store migrations: migration 2 was previously applied but has been modified");
    auto database = Database::connect(file());
    // `run_events` comes with migration 3, so a query that fails shows that it did not run.
    EXPECT_FALSE(database->execute("SELECT * FROM run_events").has_value()) << "migration 3 must not run";
}

TEST_F(MigrationsTest, APartiallyAppliedVersionIsReported) {
    ASSERT_TRUE(open().has_value());
    // Versions 2 and 3 are both marked, and the error has to name the lower one.
    sql(fmt::format("UPDATE {} SET success = FALSE WHERE version >= 2", kMigrationsTable));
    auto refused = open();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "store migrations: migration 2 is partially applied; fix and remove row from `_tavrins_store_migrations` "
              "table");
}

TEST_F(MigrationsTest, AnEmptiedBookkeepingTableReplaysMigration1WhichFailsAndLeavesNothing) {
    ASSERT_TRUE(open().has_value());
    // The store's tables stay and only the record of them goes, so `open` takes migration 1 as not
    // yet applied and runs its script against tables that exist.
    sql(fmt::format("DELETE FROM {}", kMigrationsTable));
    auto refused = open();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error().text(),
        "store migrations: while executing migration 1: database error 1: table store_schema_version already exists");
    auto database = Database::connect(file());
    // The failed migration leaves no row behind, and the store's own three rows are still there.
    EXPECT_EQ(count(*database, kMigrationsTable), 0);
    EXPECT_EQ(count(*database, "store_schema_version"), 3);
}

// Each case prepares the store root under `dir` and names where opening stops.
struct OpenFailure {
    // GoogleTest makes this part of the test's name, so it has to be unique and free of blanks and
    // punctuation.
    std::string_view name;
    void (*prepare)(const fs::path& root);
    std::string_view text_prefix;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, StopsAtTheFirstStepThatFails) {
    // The class has no members of its own, so each case makes its folder here; nothing stands at
    // `root` until `prepare` puts it there.
    tavrins::testing::TempDir dir;
    const auto root = dir.path() / "workspace-store";
    GetParam().prepare(root);
    auto opened = open_workspace_store(root);
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().text().starts_with(GetParam().text_prefix)) << opened.error().text();
}

// The cases fail at three successive steps: creating the root, connecting, and migrating. Only the
// start of each error text is compared, so what follows may differ between platforms.
INSTANTIATE_TEST_SUITE_P(
    Store, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"RootIsAFile", [](const fs::path& root) { std::ofstream(root) << "x"; }, "create store root: "},
        OpenFailure{"DatabaseIsAFolder", [](const fs::path& root) { fs::create_directories(root / kStoreFileName); },
                    "store connect: database error 14: unable to open database file"},
        OpenFailure{"DatabaseIsNotADatabase",
                    [](const fs::path& root) {
                        fs::create_directories(root);
                        // SQLite does not read a file's header on opening it, so the error comes
                        // from the migrations and not from the connect. The file needs contents,
                        // as SQLite takes an empty one for a new database.
                        std::ofstream(root / kStoreFileName) << std::string(4096, 'x');
                    },
                    "store migrations: while executing migrations: database error 26: file is not a database"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrins::store
