/*
 * Pins the order in which check_tabular_leave_grid_preconditions refuses a proposal, along with
 * the wording of the refusals. A case takes a proposal holding one passing change, damages it, and
 * compares the first refusal with the expected text. Cases that damage two things at once settle
 * which check comes first, so reordering the checks breaks them even if the checks themselves
 * still work. The loop also compares the proposal before and after the call.
 */
#include "tavrins/reconciliation/leave_grid_checks.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace tavrins::reconciliation {
namespace {

using contracts::GateStatus;
using contracts::ReviewPacketContractError;
using contracts::TabularCellChange;
using contracts::TabularCitation;
using contracts::TabularGridProposal;

// The range 0 to 14 covers the fourteen characters of the quote "6% net revenue". Setting char_end
// to 0 therefore makes the range empty, and a blank locator is enough to make the citation
// incomplete.
TabularCitation citation(std::string id, std::string locator) {
    return {std::move(id), "doc-a", "6% net revenue", std::move(locator), 8, std::nullopt, 0, 14};
}

// A change that passes every check.
TabularCellChange passing_change() {
    TabularCellChange c;
    c.group_id = "group-1";
    c.row_id = "row-a";
    c.column_id = "col-fees";
    // Id and locator must equal those of the citation below character for character; one added
    // space in the locator already yields a provenance mismatch.
    c.evidence = {{"C047", "page 8, clause 12"}};
    c.source_hash = "hash-a";
    c.citations = {citation("C047", "page 8, clause 12")};
    c.sureness_permille = 720;
    c.gate_status = GateStatus::Confirmed;
    c.verdict_ref = "verdict-1";
    c.source_hash_current = true;
    return c;
}

TabularGridProposal proposal_of(TabularCellChange change) { return {"grid-1", "cp-1", {}, {std::move(change)}}; }

// Folds both outcomes into one string, so a case needs a single expected text. The error code is
// checked on the way with a non-fatal EXPECT, so the text is still returned when the code is
// wrong.
std::string refusal(const TabularGridProposal& p) {
    auto checked = check_tabular_leave_grid_preconditions(p);
    if (checked) return "passes";
    EXPECT_EQ(checked.error().code, ReviewPacketContractError::Code::PreconditionFailed);
    return checked.error().text;
}

TEST(LeaveGridChecks, FirstRefusalWins) {
    struct Case {
        const char* name;
        std::function<void(TabularGridProposal&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"a passing change", [](auto&) {}, "passes"},
        {"a stale count in the report, without changes",
         [](auto& p) { p.changes.clear(), p.gate_report.stale_or_error = 1; }, "tabular leave-grid preconditions"},
        {"no changes and a clear report", [](auto& p) { p.changes.clear(); }, "passes"},
        {"blank source hash and no evidence: evidence comes first",
         [](auto& p) { p.changes[0].source_hash = " ", p.changes[0].evidence.clear(); }, "tabular evidence missing"},
        {"blank source hash", [](auto& p) { p.changes[0].source_hash = "\u3000"; }, "tabular source hash missing"},
        {"1000 permille passes", [](auto& p) { p.changes[0].sureness_permille = 1000; }, "passes"},
        {"no sureness passes", [](auto& p) { p.changes[0].sureness_permille.reset(); }, "passes"},
        {"1001 permille", [](auto& p) { p.changes[0].sureness_permille = 1001; }, "tabular sureness out of range"},
        {"no citations", [](auto& p) { p.changes[0].citations.clear(); }, "tabular citation provenance missing"},
        {"empty character range", [](auto& p) { p.changes[0].citations[0].char_end = 0; },
         "tabular citation provenance incomplete"},
        {"blank quote", [](auto& p) { p.changes[0].citations[0].verbatim_quote = "\t"; },
         "tabular citation provenance incomplete"},
        {"a second citation is incomplete before the evidence is matched",
         [](auto& p) {
             // Sets up two refusals at once: this locator no longer matches, and the added
             // citation has an empty one. The expected text shows that the citations are judged
             // for completeness before the evidence is matched against them.
             p.changes[0].evidence[0].locator = "elsewhere";
             p.changes[0].citations.push_back(citation("C048", ""));
         },
         "tabular citation provenance incomplete"},
        {"locator differs by a trailing space", [](auto& p) { p.changes[0].evidence[0].locator += ' '; },
         "tabular evidence provenance mismatch"},
        {"rejected with complete provenance", [](auto& p) { p.changes[0].gate_status = GateStatus::Rejected; },
         "tabular cell checkoff missing"},
        {"corrected passes", [](auto& p) { p.changes[0].gate_status = GateStatus::Corrected; }, "passes"},
        {"verdict reference a single space", [](auto& p) { p.changes[0].verdict_ref = " "; },
         "tabular verdict reference missing"},
        {"no verdict reference", [](auto& p) { p.changes[0].verdict_ref.reset(); },
         "tabular verdict reference missing"},
        {"moved source after checkoff and verdict passed", [](auto& p) { p.changes[0].source_hash_current = false; },
         "tabular source hash moved"},
        {"moved source of a pending change: the checkoff is named",
         [](auto& p) { p.changes[0].source_hash_current = false, p.changes[0].gate_status = GateStatus::Pending; },
         "tabular cell checkoff missing"},
        {"the second change is checked too",
         [](auto& p) {
             auto second = p.changes[0];
             // The copy loses its reference while the first change stays passing, so a check that
             // stopped after the first change would report "passes".
             second.verdict_ref.reset();
             p.changes.push_back(second);
         },
         "tabular verdict reference missing"},
    };
    for (const Case& c : cases) {
        auto p = proposal_of(passing_change());
        c.change(p);
        // Taken after the case's own edit, so a later difference can come from the check alone.
        const auto before = p;
        EXPECT_EQ(refusal(p), c.expected) << c.name;
        EXPECT_EQ(p, before) << c.name;
    }
}

}  // namespace
}  // namespace tavrins::reconciliation
