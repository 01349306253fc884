/*
 * Drives the tabular commands through the dispatcher and checks their exact JSON answers. Grids
 * live in the runtime's memory, one per workspace id, behind a lock that the tests also take
 * directly to fill or poison it. Since tabular_create_grid answers an existing grid unchanged, the
 * fixture's helpers use it to read state back after each command. The tests cover creation, runs
 * and verdicts, refusals, the limit on grids, and a poisoned lock.
 */
#include "tabular/commands.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "tavrins/tabular/runtime.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::tabular {
namespace {

using testing::Outcome;

class TabularCommandsTest : public tavrins::testing::WorkspaceFixture {
protected:
    // Wraps the raw JSON in the argument object: req [1] is sent as {"req":[1]}.
    Outcome send(std::string name, std::string_view req) {
        return call(std::move(name), std::string("{\"req\":") + std::string(req) + "}");
    }
    // The answer as compact JSON; a rejection shows under "rejected".
    std::string answer(std::string name, std::string_view req) {
        const Outcome o = send(std::move(name), req);
        EXPECT_TRUE(o.dispatched);
        return o.resolved ? o.json() : "rejected " + o.json();
    }
    // Reads the workspace's grid through the create command, which also creates it on first use.
    // The id must be one the command accepts, since the answer has to hold "grid".
    wire::Value grid_of(std::string_view workspace) {
        const auto o = send("tabular_create_grid",
                            std::string(R"({"workspaceId":")") + std::string(workspace) + R"(","title":""})");
        return *o.value.find("grid");
    }
    // Row and column are zero-based positions in a freshly read grid: row 0 is row-license-a, row
    // 1 is row-license-b, and column 3 is col-fees. The result is JSON text, so strings keep their
    // quotes.
    std::string cell(std::string_view workspace, int row, int column, std::string_view key) {
        const wire::Value grid = grid_of(workspace);
        const wire::Value& c = grid.find("rows")->as_array()[row].find("cells")->as_array()[column];
        return wire::to_compact_json(*c.find(key));
    }
    std::string gate(std::string_view workspace) { return wire::to_compact_json(*grid_of(workspace).find("gate")); }
};

TEST_F(TabularCommandsTest, CreateAnswersTheSampleAndKeepsItsChanges) {
    // A title of blanks falls back to the sample's own title, as the expected start of the answer
    // shows.
    const Outcome first = send("tabular_create_grid", R"({"workspaceId":"alpha","title":"   "})");
    ASSERT_TRUE(first.resolved) << first.json();
    const std::string text = first.json();
    EXPECT_TRUE(text.starts_with(
        R"({"gridId":"grid-license-portfolio","grid":{"gridId":"grid-license-portfolio","workspaceId":"alpha","title":"License portfolio",)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"(,"uiState":"success"})"));
    // The first reason follows from the counts: 6 critical cells less 2 confirmed leaves 4 to
    // check off.
    EXPECT_EQ(
        gate("alpha"),
        R"({"confirmedCritical":2,"totalCritical":6,"exportReady":false,"blockedReasons":["4 critical cells need individual checkoff","8 included material cells need checkoff","2 cells are stale or errored","5 source hashes changed"]})");
    EXPECT_EQ(cell("alpha", 0, 3, "value"), R"("6% EUR")");
    EXPECT_EQ(cell("alpha", 0, 3, "citationId"), R"("C047")");
    EXPECT_EQ(cell("alpha", 0, 3, "quote"), R"("6% net revenue")");
    EXPECT_EQ(cell("alpha", 0, 3, "locator"), R"("page 8, clause 12")");

    // Nine characters are enough to tell success from refusal, as a refused command would begin
    // with "rejected " instead.
    ASSERT_EQ(
        answer(
            "tabular_set_verdict",
            R"({"gridId":"grid-license-portfolio","rowId":"row-license-b","columnId":"col-fees","verdict":"confirmed"})")
            .substr(0, 9),
        R"({"gridId")");
    // A second create for the same workspace ignores the new title and keeps the earlier verdict,
    // so it does not reset the sample.
    const Outcome second = send("tabular_create_grid", R"({"workspaceId":"alpha","title":"Other"})");
    EXPECT_EQ(wire::to_compact_json(*second.value.find("grid")->find("title")), R"("License portfolio")");
    EXPECT_EQ(cell("alpha", 1, 3, "gateStatus"), R"("confirmed")");

    // Nothing of a grid reaches the store.
    for (std::string_view table : {"tabular_grids", "grid_columns", "grid_rows", "column_runs", "grid_cells"}) {
        const auto count = runtime_->store_database.fetch_one(fmt::format("SELECT count(*) FROM {}", table));
        // Fails if the table cannot be queried, so that a missing table does not pass for an empty
        // one.
        ASSERT_TRUE(count.has_value()) << table;
        EXPECT_EQ(count->integer(0).value(), 0) << table;
    }
}

TEST_F(TabularCommandsTest, RunsAndVerdictsAnswerAsTheCommandsSay) {
    // beta is created before alpha, so the later choice of alpha shows sort order and not order of
    // creation.
    grid_of("beta");
    grid_of("alpha");
    // An array gives the fields by position, here grid id and column id, and leaves no place for a
    // workspace id.
    const std::string run = answer("tabular_run_column", R"(["grid-license-portfolio","col-fees"])");
    EXPECT_TRUE(run.starts_with(
        R"({"runId":"run-col-fees-offline","grid":{"gridId":"grid-license-portfolio","workspaceId":"alpha")"))
        << run;
    EXPECT_TRUE(run.ends_with(R"("uiState":"running"})"));
    EXPECT_EQ(cell("alpha", 0, 3, "runState"), R"("running")");

    // Without a workspace id the grid of the workspace sorting first changes.
    const std::string confirmed = answer(
        "tabular_confirm_cell",
        R"({"gridId":"grid-license-portfolio","rowId":"row-license-b","columnId":"col-fees","verdict":"reject"})");
    EXPECT_TRUE(confirmed.ends_with(R"("uiState":"needsReview"})")) << confirmed;
    // tabular_confirm_cell confirms the cell even though the request says "reject". beta has had
    // no command on this cell, so its "rejected" is the sample's starting value.
    EXPECT_EQ(cell("alpha", 1, 3, "gateStatus"), R"("confirmed")");
    EXPECT_EQ(cell("beta", 1, 3, "gateStatus"), R"("rejected")");

    // With one, only that workspace's grid.
    EXPECT_NE(
        answer(
            "tabular_set_verdict",
            R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees","verdict":"rejected","workspaceId":"beta"})")
            .find(R"("workspaceId":"beta")"),
        std::string::npos);
    EXPECT_EQ(cell("beta", 0, 3, "gateStatus"), R"("rejected")");
    // Both workspaces use the same grid id, so this checks that the workspace id alone kept the
    // verdict out of alpha.
    EXPECT_EQ(cell("alpha", 0, 3, "gateStatus"), R"("confirmed")");
}

TEST_F(TabularCommandsTest, RefusalsChangeNothing) {
    // `rejected` holds only the JSON of the refusal; the loop adds the "rejected " prefix that
    // answer() puts before it.
    struct Case {
        const char* command;
        const char* req;
        const char* rejected;
    };
    // The cases also fix the order of checks: an unknown row with the verdict "nonsense" answers
    // notFound, so the cell is looked up before the verdict is judged. "Reject" with a capital is
    // gateBlocked, although "rejected" is accepted elsewhere. Array requests must have the exact
    // length, 2 for a run and 4 for a verdict.
    const Case cases[] = {
        {"tabular_run_column", R"({"gridId":"grid-license-portfolio","columnId":"tpl-fees"})",
         R"({"kind":"notFound"})"},
        {"tabular_run_column", R"({"gridId":"grid-other","columnId":"col-fees"})",
         R"({"kind":"internal","message":"tabular grid not loaded: grid-other"})"},
        {"tabular_set_verdict",
         R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees","verdict":"Reject"})",
         R"({"kind":"gateBlocked"})"},
        {"tabular_set_verdict",
         R"({"gridId":"grid-license-portfolio","rowId":"row-none","columnId":"col-fees","verdict":"nonsense"})",
         R"({"kind":"notFound"})"},
        {"tabular_confirm_cell",
         R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-none","verdict":""})",
         R"({"kind":"notFound"})"},
        {"tabular_set_verdict",
         R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees","verdict":"reject","workspaceId":"gamma"})",
         R"({"kind":"internal","message":"tabular grid not loaded: grid-license-portfolio"})"},
        {"tabular_run_column", R"({"gridId":"grid-license-portfolio","columnId":"col-fees","workspaceId":"a/b"})",
         R"({"kind":"forbidden"})"},
        {"tabular_confirm_cell", R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees"})",
         R"("invalid args `req` for command `tabular_confirm_cell`: missing field `verdict`")"},
        {"tabular_run_column", R"(["grid-license-portfolio"])",
         R"("invalid args `req` for command `tabular_run_column`: invalid length 1, expected struct TabularRunColumnReq with 2 elements")"},
        {"tabular_run_column", R"(["grid-license-portfolio","col-fees","alpha"])",
         R"("invalid args `req` for command `tabular_run_column`: invalid length 3, expected fewer elements in array")"},
        {"tabular_set_verdict", R"(["grid-license-portfolio","row-license-a","col-fees"])",
         R"("invalid args `req` for command `tabular_set_verdict`: invalid length 3, expected struct TabularCellReq with 4 elements")"},
        {"tabular_create_grid", R"({"workspaceId":7,"title":""})",
         R"("invalid args `req` for command `tabular_create_grid`: invalid type: integer `7`, expected a string")"},
    };
    // The first call creates the grid and the next one takes the snapshot, so both sides of the
    // later comparison are reads of an existing grid.
    grid_of("alpha");
    const std::string before = wire::to_compact_json(grid_of("alpha"));
    for (const Case& c : cases) EXPECT_EQ(answer(c.command, c.req), std::string("rejected ") + c.rejected) << c.req;
    EXPECT_EQ(wire::to_compact_json(grid_of("alpha")), before);

    // The ids are pasted into JSON, so the C++ literal "a\\\\b" arrives as a, one backslash, b.
    // The last id begins with a letter outside ASCII.
    for (const char* id : {"a/b", "a\\\\b", "a.b", ".", " ", "", "\u00e4b"}) {
        EXPECT_EQ(answer("tabular_create_grid", fmt::format(R"({{"workspaceId":"{}","title":""}})", id)),
                  R"(rejected {"kind":"forbidden"})")
            << id;
    }
    // Only alpha's grid remains, so the refused creates left no entry behind.
    EXPECT_EQ((*runtime_->tabular_runtime.lock().value())->grids.size(), 1U);
}

TEST_F(TabularCommandsTest, TheMapHoldsAtMostItsBound) {
    {
        // The inner block releases the lock before any command is sent, because the commands need
        // the same lock.
        auto grids = runtime_->tabular_runtime.lock();
        // Fills the map directly with empty grids under the keys w0000, w0001 and so on, up to the
        // bound.
        for (std::size_t i = 0; i < tavrins::tabular::TabularRuntime::kMaxGrids; ++i) {
            (**grids)->grids.emplace(fmt::format("w{:04}", i), tavrins::tabular::TabularGrid{});
        }
    }
    EXPECT_EQ(answer("tabular_create_grid", R"({"workspaceId":"one-more","title":""})"),
              R"(rejected {"kind":"gateBlocked"})");
    // An id already in the map is still answered when it is full, because it needs no new entry.
    EXPECT_EQ(answer("tabular_create_grid", R"({"workspaceId":"w0000","title":""})").substr(0, 10), R"({"gridId":)");
    EXPECT_EQ((*runtime_->tabular_runtime.lock().value())->grids.size(), tavrins::tabular::TabularRuntime::kMaxGrids);
}

TEST_F(TabularCommandsTest, APoisonedRuntimeRefusesEveryCommand) {
    grid_of("alpha");
    // The exception leaves the block while `grids` holds the lock, and releasing it during
    // unwinding is what poisons the runtime. The guard must therefore stay a named variable,
    // although nothing reads it.
    EXPECT_THROW(
        {
            auto grids = runtime_->tabular_runtime.lock();
            throw std::runtime_error("a command failed while it held the grids");
        },
        std::runtime_error);
    const char* poisoned = R"(rejected {"kind":"internal","message":"tabular runtime poisoned"})";
    const char* cell =
        R"({"gridId":"grid-license-portfolio","rowId":"row-license-a","columnId":"col-fees","verdict":"confirm"})";
    // alpha was loaded before the poisoning and the requests are well formed, so each refusal
    // comes from the lock and not from a missing grid.
    EXPECT_EQ(answer("tabular_create_grid", R"({"workspaceId":"alpha","title":""})"), poisoned);
    EXPECT_EQ(answer("tabular_run_column", R"({"gridId":"grid-license-portfolio","columnId":"col-fees"})"), poisoned);
    EXPECT_EQ(answer("tabular_confirm_cell", cell), poisoned);
    EXPECT_EQ(answer("tabular_set_verdict", cell), poisoned);
}

}  // namespace
}  // namespace tavrins::app::tabular
