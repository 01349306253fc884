/*
 * Assembles a fixed license review grid of three contracts and five columns, together with its
 * evidence, a template and observations. new_license_review_grid calls the other public functions,
 * stores their results and then computes the gate counters. The parts refer to each other only
 * through id strings for rows, columns, documents and citations, so an id changed in one function
 * has to be changed in the others too.
 */
#include "tavrins/tabular/license_review.hpp"

#include <string>

#include "tavrins/platform/text.hpp"

namespace tavrins::tabular {
namespace {

using A = TabularAnswerType;
using C = TabularCriticality;
using G = TabularGateStatus;
using R = TabularRunState;

// The last two numbers are 0 and the text's length in bytes, so they follow the quote itself: "6%
// net revenue" gives 0 and 14. A changed quote needs no other edit.
TabularEvidence quote(std::string_view citation, std::string_view doc, std::string_view text,
                      std::string_view locator) {
    return {std::string(citation),
            std::string(doc),
            std::string(text),
            std::string(locator),
            1,
            std::nullopt,
            0,
            static_cast<std::uint32_t>(text.size())};
}

// The flag is always finished and Pending, so a settled exclusivity cell cannot be made with this
// helper. The column id must stay equal to the one in license_review_columns.
TabularCell flag_cell(std::string_view row, bool value, std::string_view citation, float sureness) {
    return new_tabular_cell(row, "col-exclusive", value, {std::string(citation)}, sureness, R::Done, G::Pending);
}

// Has neither value nor citation, and a sureness of zero. The two states tell the cases apart:
// Done with Gap where a run ended without an answer, Error or Running with Pending where there is
// none yet.
TabularCell empty_cell(std::string_view row, std::string_view column, R run_state, G gate_status) {
    return new_tabular_cell(row, column, std::nullopt, {}, 0.0F, run_state, gate_status);
}

}  // namespace

// These ids are the keys that cells are matched by. A cell whose id is not listed here would count
// as Informational, so a misspelt "col-fees" would drop that fee out of the critical counters.
std::vector<TabularColumn> license_review_columns() {
    return {
        new_tabular_column("col-parties", "Parties", A::Text, TextFormat{}, C::Material),
        new_tabular_column("col-scope", "License scope", A::Text, TextFormat{}, C::Material),
        new_tabular_column("col-exclusive", "Exclusivity", A::Boolean, BooleanFormat{}, C::Material),
        new_tabular_column("col-fees", "License fees", A::Currency, CurrencyFormat{"EUR"}, C::Critical),
        new_tabular_column("col-language", "Contract language", A::Text, TextFormat{}, C::Critical),
    };
}

// Each citation id may appear only once, because build_tabular_export_rows returns
// DuplicateCitation for a repeat. The twelve ids are the twelve that the cells in
// license_review_rows cite, so each lookup finds its quote.
std::vector<TabularEvidence> license_review_evidence() {
    return {
        quote("C001", "doc-license-a", "A GmbH / B Ltd", "page 1, clause 1"),
        quote("C014", "doc-license-a", "worldwide, field X", "page 3, clause 4"),
        quote("C021", "doc-license-a", "exclusive license", "page 5, clause 7"),
        quote("C047", "doc-license-a", "6% net revenue", "page 8, clause 12"),
        quote("C031", "doc-license-a", "German language controls", "page 10, clause 16"),
        quote("C002", "doc-license-b", "C AG / D Inc", "page 1, clause 1"),
        quote("C040", "doc-license-b", "non-exclusive", "page 6, clause 8"),
        quote("C052", "doc-license-b", "4% plus minimum license", "page 9, clause 13"),
        quote("C003", "doc-license-c", "E SE / F LLC", "page 1, clause 1"),
        quote("C018", "doc-license-c", "field Y only", "page 4, clause 5"),
        quote("C061", "doc-license-c", "8% net revenue", "page 8, clause 12"),
        quote("C034", "doc-license-c", "German language controls", "page 10, clause 16"),
    };
}

// The rows cover different situations. The first is finished throughout and its source hash is
// current; the second has a Gap, a rejected fee and a failed run; the third has an outdated source
// hash, a stale cell and one still running. Fees are given in minor units: 600 is shown by
// tabular_value_display as "6% EUR", in line with the quoted "6% net revenue".
std::vector<TabularRow> license_review_rows() {
    // Each row id is passed to the row and again to each of its cells, and naming it once keeps
    // the two equal.
    constexpr std::string_view a = "row-license-a";
    constexpr std::string_view b = "row-license-b";
    constexpr std::string_view c = "row-license-c";
    return {
        new_tabular_row(a, "doc-license-a", "License_A.pdf", "hash-license-a", true,
                        {
                            new_text_cell(a, "col-parties", "A GmbH / B Ltd", "C001", 0.94F, G::Confirmed),
                            new_text_cell(a, "col-scope", "worldwide, field X", "C014", 0.77F, G::Pending),
                            flag_cell(a, true, "C021", 0.91F),
                            new_fee_cell(a, 600, "C047", 0.72F, G::Confirmed),
                            new_text_cell(a, "col-language", "German", "C031", 0.95F, G::Confirmed),
                        }),
        new_tabular_row(b, "doc-license-b", "License_B.pdf", "hash-license-b", true,
                        {
                            new_text_cell(b, "col-parties", "C AG / D Inc", "C002", 0.92F, G::Pending),
                            empty_cell(b, "col-scope", R::Done, G::Gap),
                            flag_cell(b, false, "C040", 0.74F),
                            new_fee_cell(b, 400, "C052", 0.55F, G::Rejected),
                            empty_cell(b, "col-language", R::Error, G::Pending),
                        }),
        new_tabular_row(c, "doc-license-c", "License_C.pdf", "hash-license-c-captured", false,
                        {
                            new_text_cell(c, "col-parties", "E SE / F LLC", "C003", 0.93F, G::Pending),
                            new_tabular_cell(c, "col-scope", contracts::CellText{"C018 re-extract required"}, {"C018"},
                                             0.68F, R::Stale, G::Pending),
                            empty_cell(c, "col-exclusive", R::Running, G::Pending),
                            new_fee_cell(c, 800, "C061", 0.88F, G::Pending),
                            new_text_cell(c, "col-language", "German", "C034", 0.96F, G::Pending),
                        }),
    };
}

// The template's columns have "tpl-" ids of their own, so they match no cell in the grid and do
// not affect its gate counters.
std::vector<TabularTemplate> license_review_templates() {
    return {{"template-license-basic",
             "License agreement review",
             {
                 new_tabular_column("tpl-party", "Party names", A::Text, TextFormat{}, C::Material),
                 new_tabular_column("tpl-exclusivity", "Exclusivity", A::Boolean, BooleanFormat{}, C::Material),
                 new_tabular_column("tpl-fees", "Fee amount", A::Currency, CurrencyFormat{"EUR"}, C::Critical),
                 new_tabular_column("tpl-risk-list", "Open risks", A::List, ListFormat{}, C::Informational),
             },
             "commercial-contracts"}};
}

// Each observation ends with the row, column and citation it is about, and these must name an
// existing cell. The second points to row-license-c, col-scope and C018, which is the stale cell.
// The spread of 4% to 8% in the first comes from the fees 400, 600 and 800, so its text has to
// follow if they change.
std::vector<TabularObservation> license_review_observations() {
    return {
        {"obs-fee-spread", "Fee spread", "Fees range from 4% to 8%; only confirmed values can leave the grid.",
         "row-license-a", "col-fees", "C047"},
        {"obs-source-change", "Source changed", "License_C scope needs a fresh source hash check before export.",
         "row-license-c", "col-scope", "C018"},
    };
}

TabularGrid new_license_review_grid(std::string_view workspace_id, std::string_view title) {
    TabularGrid grid;
    grid.workspace_id = std::string(workspace_id);
    grid.grid_id = std::string(kLicenseGridId);
    // An empty title or one of blanks only falls back to the default; any other is kept as given,
    // including blanks around it.
    grid.title = platform::is_blank(title) ? std::string(kLicenseGridDefaultTitle) : std::string(title);
    grid.subtitle = "License agreements - portfolio";
    grid.base_checkpoint = "checkpoint-tabular-preview";
    grid.columns = license_review_columns();
    grid.evidence = license_review_evidence();
    grid.rows = license_review_rows();
    grid.templates = license_review_templates();
    grid.observations = license_review_observations();
    // Has to come after columns and rows are set, since it reads both. Here total_critical becomes
    // 6, from two critical columns in three rows, and source_mismatch becomes 5, from the five
    // cells of the third row.
    recompute_tabular_gate(grid);
    return grid;
}

}  // namespace tavrins::tabular
