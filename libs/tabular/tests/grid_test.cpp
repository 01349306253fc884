/*
 * Covers the grid model and its view: gate counters, column runs, verdicts, evidence lookup, value
 * formatting and the projection to DTOs. Most tests take a new copy of the license review sample,
 * change it through one operation and compare the result with literal values or with another
 * untouched copy. The gate counters are stored in the grid, so a test that edits cells by hand
 * calls recompute_tabular_gate before reading them, whereas set_tabular_cell_verdict updates them
 * itself.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "tavrins/tabular/display.hpp"
#include "tavrins/tabular/license_review.hpp"
#include "tavrins/tabular/operations.hpp"
#include "tavrins/tabular/runtime.hpp"
#include "tavrins/tabular/view.hpp"

namespace tavrins::tabular {
namespace {

using G = TabularGateStatus;
using R = TabularRunState;
using C = TabularCriticality;

// Order of the numbers: confirmed critical, total critical, unconfirmed critical, unconfirmed
// included material, stale or errored, changed source hashes. In these tests the first and third
// add up to the second wherever the grid was recomputed.
TabularGateCounters counters(std::uint32_t confirmed, std::uint32_t total, std::uint32_t critical,
                             std::uint32_t material, std::uint32_t stale, std::uint32_t mismatch) {
    return {confirmed, total, critical, material, stale, mismatch};
}

// Builds the grid anew on each call, so one result can be changed while another serves as the
// baseline.
TabularGrid sample() { return new_license_review_grid("alpha", "License portfolio"); }

TEST(TabularGrid, FreshSampleProjectsAsTheGoldenFile) {
    // TABULAR_FIXTURES has to be defined by the build as a string literal. A file that cannot be
    // opened leaves the text empty, which the assertion below catches.
    std::ifstream in(std::string(TABULAR_FIXTURES) + "/license_review_grid.json");
    std::stringstream golden;
    golden << in.rdbuf();
    ASSERT_FALSE(golden.str().empty());
    // Newlines at the end of the file are dropped before the comparison; beyond that the JSON must
    // match byte for byte.
    std::string expected = golden.str();
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(wire::to_json(tabular_grid_to_dto(sample())), expected);
}

TEST(TabularGrid, SampleCountersAndTitles) {
    EXPECT_EQ(sample().gate, counters(2, 6, 4, 8, 2, 5));
    struct Case {
        std::string_view title, expected;
    };
    // A title made of blanks, Unicode ones included, falls back to the default, but a title with
    // real text keeps its outer blanks.
    for (const Case& c :
         {Case{"", "License portfolio"}, Case{" \t\u00a0\u2003", "License portfolio"}, Case{"  Mine  ", "  Mine  "}}) {
        EXPECT_EQ(new_license_review_grid("w", c.title).title, c.expected) << c.title;
    }
    const TabularCell* gap = find_tabular_cell(sample(), "row-license-b", "col-scope");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->sureness, 0.0F);
    EXPECT_TRUE(gap->citations.empty());
}

// The counters are rebuilt from the cells and columns, not adjusted: with the rows cleared, the
// sample's old numbers must all drop to zero.
TEST(TabularGrid, RecomputeCountsEachRule) {
    struct Case {
        const char* name;
        std::function<void(TabularGrid&)> change;
        TabularGateCounters expected;
    };
    const Case cases[] = {
        {"no rows", [](TabularGrid& g) { g.rows.clear(); }, counters(0, 0, 0, 0, 0, 0)},
        {"rejected critical stays unconfirmed, corrected counts",
         [](TabularGrid& g) {
             // Both cells belong to the critical fee column, so the total is 2: the corrected one
             // counts as confirmed and the rejected one stays open.
             g.rows = {new_tabular_row(
                 "r", "d", "n", "h", true,
                 {new_fee_cell("r", 1, "c", 1, G::Rejected), new_fee_cell("r", 1, "c", 1, G::Corrected)})};
         },
         counters(1, 2, 1, 0, 0, 0)},
        {"gap material, unknown column in error with a changed source",
         [](TabularGrid& g) {
             // The row's hash is out of date, which counts once per cell and gives 2. The Gap adds
             // one open material cell; the cell of an unknown column is informational and adds
             // just its error.
             g.rows = {new_tabular_row("r", "d", "n", "h", false,
                                       {new_text_cell("r", "col-scope", "x", "c", 1, G::Gap),
                                        new_tabular_cell("r", "col-none", std::nullopt, {}, 0, R::Error, G::Pending)})};
         },
         counters(0, 0, 0, 1, 1, 2)},
        {"running, done, queued, idle add nothing",
         [](TabularGrid& g) {
             // Column x does not exist, so these cells are informational and their Pending status
             // adds nothing; Running, Queued and Idle are not counted as stale or errored.
             g.rows = {new_tabular_row("r", "d", "n", "h", true,
                                       {new_tabular_cell("r", "x", std::nullopt, {}, 0, R::Running, G::Pending),
                                        new_tabular_cell("r", "x", std::nullopt, {}, 0, R::Queued, G::Pending),
                                        new_tabular_cell("r", "x", std::nullopt, {}, 0, R::Idle, G::Pending)})};
         },
         counters(0, 0, 0, 0, 0, 0)},
        {"the later of two same-id columns decides",
         [](TabularGrid& g) {
             // The second col-parties entry turns the three parties cells from material to
             // critical. The total goes from 6 to 9, confirmed from 2 to 3, open critical from 4
             // to 6, and open material falls from 8 to 6.
             g.columns.push_back(
                 new_tabular_column("col-parties", "P", TabularAnswerType::Text, TextFormat{}, C::Critical));
         },
         counters(3, 9, 6, 6, 2, 5)},
    };
    for (const Case& c : cases) {
        TabularGrid g = sample();
        c.change(g);
        recompute_tabular_gate(g);
        EXPECT_EQ(g.gate, c.expected) << c.name;
    }
}

// The run id is derived from the column id, so marking the same column twice gives the same id and
// an unchanged grid.
TEST(TabularGrid, ColumnRuns) {
    TabularGrid g = sample();
    EXPECT_EQ(mark_column_running(g, "col-fees"), "run-col-fees-offline");
    for (const auto& row : g.rows) {
        EXPECT_EQ(row.cells[3].run_state, R::Running);
        EXPECT_EQ(row.cells[3].run_id, "run-col-fees-offline");
    }
    EXPECT_EQ(g.gate, sample().gate);
    const TabularGrid once = g;
    EXPECT_EQ(mark_column_running(g, "col-fees"), "run-col-fees-offline");
    EXPECT_EQ(g, once);

    EXPECT_TRUE(mark_column_running(g, "col-scope"));
    // A stale cell is passed over and gets no run id. Setting it to Running would take it out of
    // the stale count although its source is still out of date.
    EXPECT_EQ(g.rows[2].cells[1].run_state, R::Stale);
    EXPECT_EQ(g.rows[2].cells[1].run_id, std::nullopt);
    EXPECT_EQ(g.rows[0].cells[1].run_state, R::Running);

    const TabularGrid before = g;
    // An unknown column is refused before a cell is touched, so the grid must equal its earlier
    // copy.
    EXPECT_EQ(mark_column_running(g, "tpl-fees").error().code, TabularError::Code::ColumnNotFound);
    EXPECT_EQ(g, before);
}

TEST(TabularGrid, Verdicts) {
    struct Case {
        const char* row;
        const char* column;
        const char* verdict;
        G status;                          // of the cell afterwards
        std::optional<std::string> shown;  // its display value afterwards
        TabularGateCounters gate;
    };
    // Starting from 2, 6, 4, 8, 2, 5: confirming the empty material scope cell lowers open
    // material to 7 and adds no value. Rejecting the confirmed fee moves one critical cell back,
    // to 1 confirmed and 5 open, but keeps its text. Both the short and the long verdict words are
    // accepted.
    const Case cases[] = {
        {"row-license-b", "col-scope", "confirm", G::Confirmed, std::nullopt, counters(2, 6, 4, 7, 2, 5)},
        {"row-license-a", "col-fees", "rejected", G::Rejected, "6% EUR", counters(1, 6, 5, 8, 2, 5)},
        {"row-license-b", "col-language", "correct", G::Corrected, "Corrected", counters(3, 6, 3, 8, 2, 5)},
        {"row-license-a", "col-scope", "corrected", G::Corrected, "worldwide, field X", counters(2, 6, 4, 7, 2, 5)},
        {"row-license-b", "col-fees", "confirmed", G::Confirmed, "4% EUR", counters(3, 6, 3, 8, 2, 5)},
    };
    for (const Case& c : cases) {
        TabularGrid g = sample();
        ASSERT_TRUE(set_tabular_cell_verdict(g, c.row, c.column, c.verdict)) << c.verdict;
        const TabularCell* cell = find_tabular_cell(g, c.row, c.column);
        EXPECT_EQ(cell->gate_status, c.status) << c.verdict;
        EXPECT_EQ(cell->value ? std::optional(tabular_value_display(*cell->value)) : std::nullopt, c.shown)
            << c.verdict;
        // A verdict settles the gate status and leaves the run state alone.
        EXPECT_EQ(cell->run_state, find_tabular_cell(sample(), c.row, c.column)->run_state) << c.verdict;
        EXPECT_EQ(g.gate, c.gate) << c.verdict;
    }

    struct Refusal {
        const char* row;
        const char* verdict;
        TabularError::Code code;
    };
    // The missing row comes with a nonsense verdict and must report the cell, so the lookup runs
    // before the verdict is read. Verdict words match exactly: a capital letter or a leading blank
    // is refused.
    for (const Refusal& r : {Refusal{"row-none", "nonsense", TabularError::Code::CellNotFound},
                             Refusal{"row-license-a", "Reject", TabularError::Code::VerdictNotRecognized},
                             Refusal{"row-license-a", " confirm", TabularError::Code::VerdictNotRecognized}}) {
        TabularGrid g = sample();
        EXPECT_EQ(set_tabular_cell_verdict(g, r.row, "col-fees", r.verdict).error().code, r.code) << r.verdict;
        EXPECT_EQ(g, sample()) << r.verdict;
    }

    TabularGrid g = sample();
    ASSERT_TRUE(set_tabular_cell_verdict(g, "row-license-c", "col-exclusive", "confirm"));
    EXPECT_EQ(g.rows[2].cells[2].run_state, R::Running);
}

// The correction carries the value it expects to replace, "then", but the cell now holds "now".
// The mismatch must not overwrite newer content, so the cell keeps its value, no new value is
// reported and the status becomes Gap.
TEST(TabularGrid, GateTurnsAStaleCorrectionIntoAGap) {
    const TabularCell cell = new_text_cell("r", "c", "now", "C1", 0.5F, G::Pending);
    const auto d = gate_tabular_cell_verdict(
        cell, CorrectVerdict{{"C1", "p"}, contracts::CellText{"new"}, contracts::CellText{"then"}});
    EXPECT_EQ(d.gate_status, G::Gap);
    EXPECT_EQ(d.cell.value, cell.value);
    EXPECT_EQ(d.value_after, std::nullopt);
}

TEST(TabularGrid, EvidenceLookup) {
    const TabularGrid g = sample();
    // This cell has no citations, so it has no evidence entry and the lookup gives null.
    EXPECT_EQ(find_tabular_evidence(g, "row-license-b", "col-scope"), nullptr);
    const TabularEvidence* fee = find_tabular_evidence(g, "row-license-a", "col-fees");
    ASSERT_NE(fee, nullptr);
    EXPECT_EQ(fee->citation_id, "C047");
    EXPECT_EQ(fee->locator, "page 8, clause 12");
}

TEST(TabularGrid, ValueFormatters) {
    using contracts::Money;
    struct Case {
        std::int64_t amount;
        const char* value;
        const char* item;
    };
    // On its own, an amount of whole hundreds is shown as a percentage: 600 gives 6% EUR, but 650
    // gives 6.50 EUR. List items use two decimals throughout. The -50 case checks that the minus
    // survives a whole part of zero.
    const Case cases[] = {
        {600, "6% EUR", "6.00 EUR"},
        {650, "6.50 EUR", "6.50 EUR"},
        {605, "6.05 EUR", "6.05 EUR"},
        {-650, "-6.50 EUR", "-6.50 EUR"},
        {-50, "-0.50 EUR", "-0.50 EUR"},
        {-600, "-6% EUR", "-6.00 EUR"},
        {0, "0% EUR", "0.00 EUR"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08 EUR", "-92233720368547758.08 EUR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tabular_value_display(Money{c.amount, "EUR"}), c.value) << c.amount;
        EXPECT_EQ(list_item_display(Money{c.amount, "EUR"}), c.item) << c.amount;
    }
    EXPECT_EQ(tabular_value_display(true), "Yes");
    EXPECT_EQ(tabular_value_display(false), "No");
    EXPECT_EQ(list_item_display(true), "true");
    EXPECT_EQ(tabular_value_display(contracts::CellList{}), "");
    // Items inside a list use the list form, so false is not shown as No, nor 600 as 6%.
    EXPECT_EQ(tabular_value_display(contracts::CellList{contracts::CellDate{"2025-01-02"}, false, Money{600, "EUR"}}),
              "2025-01-02, false, 6.00 EUR");
}

TEST(TabularGrid, LabelsReasonsAndSentences) {
    struct Label {
        std::optional<float> sureness;
        const char* label;
    };
    // The values sit on or just below the bounds, so a change from >= to > would show here.
    for (const Label& l : {Label{0.85F, "high"}, Label{0.6F, "medium"}, Label{0.5999F, "low"},
                           Label{std::nanf(""), "low"}, Label{std::nullopt, "unknown"}}) {
        EXPECT_EQ(sureness_label(l.sureness), l.label);
    }
    struct Reason {
        G status;
        R run;
        const char* starts;
    };
    // The first two cases set both a gate status and a run state that have a sentence of their
    // own; the gate status must win.
    for (const Reason& r :
         {Reason{G::Rejected, R::Error, "Rejected in source reader"},
          Reason{G::Gap, R::Stale, "No sufficiently anchored"}, Reason{G::Pending, R::Error, "Extraction step failed"},
          Reason{G::Confirmed, R::Stale, "Source hash changed"},
          Reason{G::Pending, R::Running, "Offline local extraction"}}) {
        auto cell = new_tabular_cell("r", "c", std::nullopt, {}, 0, r.run, r.status);
        EXPECT_TRUE(cell_reasoning(cell).starts_with(r.starts)) << r.starts;
    }
    // Confirmed and total counts produce no sentence, and zero counters are left out.
    EXPECT_EQ(blocked_reasons(counters(9, 9, 2, 0, 1, 0)),
              (std::vector<std::string>{"2 critical cells need individual checkoff", "1 cells are stale or errored"}));
    EXPECT_EQ(blocked_reasons(counters(0, 0, 0, 0, 0, 1)), std::vector<std::string>{"1 source hashes changed"});
    const auto ready = tabular_grid_to_dto([] {
        TabularGrid g = sample();
        g.rows.clear();
        // The projection copies the stored gate, so without this call the cleared grid would still
        // report the sample's blockers.
        recompute_tabular_gate(g);
        return g;
    }());
    EXPECT_TRUE(ready.gate.export_ready);
    EXPECT_TRUE(ready.gate.blocked_reasons.empty());
}

TEST(TabularGrid, CellOfNoColumnIsInformational) {
    TabularGrid g = sample();
    // The cell is not part of the grid, and its column id matches none there; the projection must
    // cope with both.
    const auto cell = new_tabular_cell("row-license-a", "col-none", std::nullopt, {}, 0, R::Done, G::Pending);
    EXPECT_EQ(tabular_cell_to_dto(g, false, cell).criticality, "informational");
    EXPECT_FALSE(tabular_cell_to_dto(g, false, cell).source_hash_current);
}

// The three grids share one grid id under different workspaces, so map order alone decides which
// is found. Capital Z sorts before lowercase letters in byte order, so Zulu comes first although
// beta was inserted earlier.
TEST(TabularGrid, LookupTakesTheFirstWorkspaceInByteOrder) {
    TabularRuntime runtime;
    EXPECT_EQ(find_tabular_grid(runtime, kLicenseGridId), nullptr);
    runtime.grids.emplace("beta", new_license_review_grid("beta", ""));
    runtime.grids.emplace("Zulu", new_license_review_grid("Zulu", ""));
    runtime.grids.emplace("alpha", new_license_review_grid("alpha", ""));
    EXPECT_EQ(find_tabular_grid(runtime, kLicenseGridId)->workspace_id, "Zulu");
    EXPECT_EQ(find_tabular_grid(runtime, "grid-other"), nullptr);
}

}  // namespace
}  // namespace tavrins::tabular
