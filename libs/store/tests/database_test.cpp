/*
 * Exercises Database against real SQLite files: values bound and read back, transactions, the
 * write generation, timeouts, and what happens when the file disappears. Each test opens its
 * database through the fixture, with options that shrink a timeout or cache where the behaviour
 * depends on one. Tests that involve timing or threads use a promise, an atomic flag or repeated
 * looks to reach the state they need before they check it. Expected errors are mostly compared by
 * their full text, so a change of wording breaks these tests too.
 */
#include "tavrins/store/database.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::store {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so tests do not share a database file. Calling
// open twice within one test gives two Database objects on the same file.
class DatabaseTest : public ::testing::Test {
protected:
    Database open(DatabaseOptions options = {}) {
        auto database = Database::connect(dir_.path() / "database.sqlite3", options);
        EXPECT_TRUE(database.has_value()) << database.error().text();
        return std::move(*database);
    }

    tavrins::testing::TempDir dir_;
};

TEST_F(DatabaseTest, BindsAndReadsEveryColumnType) {
    // A cache of one statement keeps evicting and re-preparing.
    auto database = open({.statement_cache = 1});
    ASSERT_TRUE(database.execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)").has_value());
    // One value for each storage class, with the edge cases among them: a negative integer, text
    // beyond ASCII, a blob that starts with a zero byte, and a NULL.
    auto inserted = database.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)",
                                     {std::int64_t{-7}, 2.5, "zwölf", Blob{{0, 255, 10}}, nullptr});
    ASSERT_TRUE(inserted.has_value()) << inserted.error().text();
    EXPECT_EQ(*inserted, 1u);

    auto row = database.fetch_one("SELECT i, r, s, b, n FROM t");
    ASSERT_TRUE(row.has_value()) << row.error().text();
    EXPECT_EQ(row->integer(0).value(), -7);
    EXPECT_EQ(std::get<double>(row->at(1)), 2.5);
    EXPECT_EQ(row->text(2).value(), "zwölf");
    EXPECT_EQ(row->blob(3).value(), (Blob{{0, 255, 10}}));
    // NULL read as optional text is a success without a value, not an error.
    EXPECT_EQ(row->optional_text(4).value(), std::nullopt);
    // Reading does not convert: the integer -7 asked for as text is an error that names both
    // types.
    EXPECT_EQ(row->text(0).error().text(),
              "error occurred while decoding column 0: mismatched types; expected TEXT, found INTEGER");
    // An index past the last column is reported as an error as well; the row has columns 0 to 4.
    EXPECT_EQ(row->text(9).error().text(), "error occurred while decoding column 9: the row has only 5 columns");

    // The same empty result is an error for fetch_one and an empty optional for fetch_optional.
    EXPECT_EQ(database.fetch_one("SELECT i FROM t WHERE i = 0").error().text(),
              "no rows returned by a query that expected to return at least one row");
    EXPECT_FALSE(database.fetch_optional("SELECT i FROM t WHERE i = 0").value().has_value());
    EXPECT_EQ(database.execute("INSERT INTO missing VALUES (1)").error().text(),
              "database error 1: no such table: missing");
    EXPECT_EQ(database.fetch_all("SELECT s FROM t").value().size(), 1u);
}

// A committed row must outlive a power cut: the rollback journal's removal
// that commits it is flushed too (synchronous EXTRA).
TEST_F(DatabaseTest, ACommitFlushesTheJournalsRemoval) {
    auto database = open();
    EXPECT_EQ(database.fetch_one("PRAGMA journal_mode").value().text(0).value(), "delete");
    EXPECT_EQ(database.fetch_one("PRAGMA synchronous").value().integer(0).value(), 3);
}

// A reading of the write generation taken before some work differs from one
// taken after it exactly when the work ran a statement that may write.
TEST_F(DatabaseTest, TheWriteGenerationMovesAfterEveryWayOfWritingAndOnlyThen) {
    auto database = open();
    ASSERT_TRUE(database.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)").has_value());
    ASSERT_TRUE(database.execute("INSERT INTO t VALUES (1, 'a')").has_value());
    using Work = std::function<void(const Database&)>;
    // The moves flag tells whether the generation must differ afterwards. It follows the kind of
    // statement and not its effect: an update that matches no row, an insert refused for its
    // duplicate key 1 and a transaction rolled back all count as writes.
    const struct {
        const char* name;
        Work work;
        bool moves;
    } cases[] = {
        {"a read", [](const Database& p) { (void)p.fetch_all("SELECT v FROM t"); }, false},
        {"a read on the connection",
         [](const Database& p) { (void)p.with_connection([](Connection& c) { return c.fetch_one("SELECT 1"); }); },
         false},
        {"an update", [](const Database& p) { (void)p.execute("UPDATE t SET v = 'b'"); }, true},
        {"an update that changes no row",
         [](const Database& p) { (void)p.execute("UPDATE t SET v = 'b' WHERE k = 9"); }, true},
        {"a write that fails", [](const Database& p) { (void)p.execute("INSERT INTO t VALUES (1, 'again')"); }, true},
        {"a write read back", [](const Database& p) { (void)p.fetch_all("INSERT INTO t VALUES (2, 'c') RETURNING k"); },
         true},
        {"a script",
         [](const Database& p) {
             (void)p.with_connection(
                 [](Connection& c) { return c.execute_script("CREATE TABLE u (x); DROP TABLE u;"); });
         },
         true},
        {"a transaction rolled back",
         [](const Database& p) {
             (void)p.transaction([](Connection& c) -> std::expected<void, StoreError> {
                 if (auto d = c.execute("DELETE FROM t"); !d) return std::unexpected(d.error());
                 // Returning any error makes the transaction roll back; the delete before it has
                 // already run by then.
                 return std::unexpected(StoreError{StoreError::Code::RowNotFound, {}, 0});
             });
         },
         true},
    };
    for (const auto& c : cases) {
        // Read afresh for each case, since the cases share one database and earlier ones have
        // moved the generation.
        const auto before = database.write_generation();
        c.work(database);
        EXPECT_EQ(database.write_generation() != before, c.moves) << c.name;
    }
    // Another database on the same file counts apart.
    auto other = open();
    EXPECT_NE(other.write_generation(), database.write_generation());
}

TEST_F(DatabaseTest, TransactionCommitsOrLeavesNothing) {
    auto database = open();
    ASSERT_TRUE(database.execute("CREATE TABLE t (v INTEGER NOT NULL)").has_value());
    // Inserts a valid row and then lets last decide how the transaction ends. The first insert has
    // succeeded by then, so a row left behind would show in the count.
    const auto insert_then = [&](auto last) {
        return database.transaction([&](Connection& c) -> std::expected<void, StoreError> {
            if (auto r = c.execute("INSERT INTO t VALUES (1)"); !r) return std::unexpected(r.error());
            return last(c);
        });
    };

    // The NULL breaks the NOT NULL constraint, so the second statement fails and must take the
    // first one's row with it.
    EXPECT_FALSE(insert_then([](Connection& c) -> std::expected<void, StoreError> {
                     auto r = c.execute("INSERT INTO t VALUES (NULL)");
                     if (!r) return std::unexpected(r.error());
                     return {};
                 }).has_value());
    // An exception must reach the caller unchanged and still undo the insert.
    EXPECT_THROW(insert_then([](Connection&) -> std::expected<void, StoreError> { throw std::runtime_error("bug"); }),
                 std::runtime_error);
    // One count covers both failed attempts: a row left by either would make it more than 0.
    EXPECT_EQ(database.fetch_one("SELECT count(*) FROM t")->integer(0).value(), 0);

    ASSERT_TRUE(insert_then([](Connection&) -> std::expected<void, StoreError> { return {}; }).has_value());
    EXPECT_EQ(database.fetch_one("SELECT count(*) FROM t")->integer(0).value(), 1);
}

// One thread keeps the connection busy until the promise is set, while the test's own thread asks
// for it and gives up after 200 ms.
TEST_F(DatabaseTest, ACallerThatCannotGetTheConnectionTimesOutAndItsWorkNeverRuns) {
    auto database = open({.acquire_timeout = 200ms});
    std::atomic<bool> holding{false};
    std::promise<void> let_go;
    std::thread holder([&, released = let_go.get_future()] {
        (void)database.with_connection([&](Connection&) {
            // Set from inside the work, so once the flag is seen the connection is certainly taken
            // and the next request has to wait.
            holding = true;
            released.wait();
            return 0;
        });
    });
    while (!holding) std::this_thread::yield();
    std::atomic<bool> ran{false};
    auto late = database.with_connection([&](Connection&) {
        ran = true;
        return 0;
    });
    // The holder is released and joined before the first ASSERT, because a failed ASSERT returns
    // at once and destroying a thread that is still joinable ends the program.
    let_go.set_value();
    holder.join();
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().text(), "pool timed out while waiting for an open connection");
    // The worker is free again and skipped the abandoned work.
    EXPECT_TRUE(database.execute("SELECT 1").has_value());
    // Checked only after a later statement has gone through, which gives the abandoned work time
    // to show itself if it were still going to run.
    EXPECT_FALSE(ran);
}

TEST_F(DatabaseTest, AnIdleConnectionIsClosedAndTheNextStatementOpensAnother) {
    auto database = open({.idle_timeout = 100ms});
    // A temporary table lives exactly as long as its connection.
    ASSERT_TRUE(database.execute("CREATE TEMP TABLE marker (v INTEGER)").has_value());
    // The table is still found straight after its creation, so both statements used the same
    // connection.
    EXPECT_TRUE(database.execute("SELECT * FROM marker").has_value());
    // Each look uses the connection again, so the looks are further apart
    // than the idle time; a busy machine may need several.
    std::expected<std::uint64_t, StoreError> looked;
    // Stops at the first look that fails, so looked still holds that error for the check below.
    EXPECT_TRUE(testing::eventually([&] {
        std::this_thread::sleep_for(300ms);
        looked = database.execute("SELECT * FROM marker");
        return !looked.has_value();
    }));
    EXPECT_EQ(looked.error().text(), "database error 1: no such table: marker");
}

// Once its file is gone, the database must refuse both reads and writes with DatabaseGone, and
// must not quietly go on with a new or different file.
TEST_F(DatabaseTest, ADatabaseFileDeletedOrReplacedIsReportedAsGone) {
    const auto file = dir_.path() / "database.sqlite3";
    const StoreError gone{StoreError::Code::DatabaseGone, file.string(), 0};
    struct Case {
        const char* name;
        DatabaseOptions options;
        // Returns void because ASSERT_TRUE, used in one of the cases, only compiles in a function
        // that does.
        void (*take_away)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"deleted", {}, [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"replaced",
         {},
         [](const std::filesystem::path& f) {
             const auto other = f.parent_path() / "other.sqlite3";
             ASSERT_TRUE(Database::connect(other).has_value());
             std::filesystem::rename(other, f);
         }},
        // A connection closed for idling would otherwise open, or create, another file.
        {"deleted while idle",
         {.idle_timeout = 1ms},
         [](const std::filesystem::path& f) {
             // Twenty times the idle time of 1 ms, to let the connection close before the file is
             // removed.
             std::this_thread::sleep_for(20ms);
             std::filesystem::remove(f);
         }},
    };
    for (const auto& c : cases) {
        // Clears away the file that the case before may have left, so that each one starts with a
        // new database and can create table t again.
        std::filesystem::remove(file);
        auto database = open(c.options);
        ASSERT_TRUE(database.execute("CREATE TABLE t (x INTEGER)").has_value()) << c.name;
        c.take_away(file);
        EXPECT_EQ(database.execute("INSERT INTO t VALUES (1)").error(), gone) << c.name;
        EXPECT_EQ(database.fetch_all("SELECT x FROM t").error(), gone) << c.name;
        EXPECT_EQ(gone.text(), "the workspace store's database file " + file.string() +
                                   " is gone: it was deleted or replaced while the program ran");
        // The refused statements must not have created the file anew: only the replaced case,
        // which put another one there, may find a file.
        EXPECT_EQ(std::filesystem::exists(file), std::string_view(c.name) == "replaced") << c.name;
    }
}

// SQLite keeps this setting per connection and not in the file, so it has to be turned on again
// each time one is opened.
TEST_F(DatabaseTest, ConnectionsTurnForeignKeysOn) {
    auto database = open({.max_lifetime = 0ms});  // a new connection for every use
    EXPECT_EQ(database.fetch_one("PRAGMA foreign_keys")->integer(0).value(), 1);
}

TEST(UnopenedDatabase, RefusesEveryStatement) {
    const Database database;
    EXPECT_EQ(database.execute("SELECT 1").error().text(), "the workspace store database is not open");
}

// Work may return an error type of its own, here WorkspaceRowError. The call then returns that
// same type, and the database's own failures arrive converted into it.
TEST_F(DatabaseTest, WorkWithItsOwnErrorTypeGetsTheDatabasesFailuresInThatType) {
    using Code = WorkspaceRowError::Code;
    // An empty optional gives work that succeeds with 7; a code gives work that fails with that
    // code.
    const auto work = [](std::optional<Code> fails) {
        return [fails](Connection&) -> std::expected<int, WorkspaceRowError> {
            if (fails) return std::unexpected(WorkspaceRowError::of(*fails));
            return 7;
        };
    };
    // decltype does not evaluate its operand, so these checks of the return type open no database
    // and run no work.
    static_assert(std::is_same_v<decltype(Database().transaction(work({}))), std::expected<int, WorkspaceRowError>>);
    static_assert(
        std::is_same_v<decltype(Database().with_connection(work({}))), std::expected<int, WorkspaceRowError>>);

    auto database = open();
    EXPECT_EQ(database.transaction(work({})).value(), 7);
    // The work's own error comes back as it was, not wrapped as a database failure.
    EXPECT_EQ(database.transaction(work(Code::NotFound)).error(), WorkspaceRowError::of(Code::NotFound));
    const Database closed;
    // The same conversion that a failure inside the database goes through: a StoreError wrapped by
    // WorkspaceRowError::database.
    const auto not_open = WorkspaceRowError::database({StoreError::Code::DatabaseClosed, {}, 0});
    EXPECT_EQ(closed.transaction(work({})).error(), not_open);
    EXPECT_EQ(closed.with_connection(work({})).error(), not_open);
}

}  // namespace
}  // namespace tavrins::store
