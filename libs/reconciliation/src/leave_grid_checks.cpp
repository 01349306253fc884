/*
 * Decides whether a grid proposal meets the conditions for leaving the grid, and answers with the
 * first rule it breaks. The gate report is looked at first, then each change in order: its
 * evidence, its provenance, its checkoff, its verdict reference and the state of its source hash.
 * Nothing is modified, and one failing change refuses the whole proposal.
 */
#include "tavrins/reconciliation/leave_grid_checks.hpp"

#include <algorithm>

#include "tavrins/platform/text.hpp"

namespace tavrins::reconciliation {
namespace {

using contracts::EvidencePair;
using contracts::GateStatus;
using contracts::LeaveGridReport;
using contracts::ReviewPacketContractError;
using contracts::TabularCellChange;
using contracts::TabularCitation;
using contracts::TabularGridProposal;

using Refusal = std::unexpected<ReviewPacketContractError>;

// Each refusal here carries the same code, so the text is what tells the reasons apart.
Refusal refuse(std::string_view why) {
    return Refusal(
        ReviewPacketContractError::of(ReviewPacketContractError::Code::PreconditionFailed, std::string(why)));
}

constexpr std::uint16_t kMaxSurenessPermille = 1000;

bool gate_clear(const LeaveGridReport& report) {
    return report.unconfirmed_critical == 0 && report.unconfirmed_included_material == 0 &&
           report.stale_or_error == 0 && report.source_mismatch == 0;
}

// The range must hold at least one character: 0 to 1 passes, 5 to 5 does not.
bool citation_complete(const TabularCitation& c) {
    return !platform::is_blank(c.citation_id) && !platform::is_blank(c.vault_doc_id) &&
           !platform::is_blank(c.verbatim_quote) && !platform::is_blank(c.locator) && c.char_start < c.char_end;
}

}  // namespace

// An absent sureness passes, and so does 1000, but 1001 is refused. Empty evidence passes here
// too, so a caller that needs evidence must test for it beforehand.
std::expected<void, ReviewPacketContractError> check_tabular_cell_provenance(
    std::string_view source_hash, const std::vector<TabularCitation>& citations,
    std::optional<std::uint16_t> sureness_permille, const std::vector<EvidencePair>& evidence) {
    if (platform::is_blank(source_hash)) return refuse("tabular source hash missing");
    if (sureness_permille && *sureness_permille > kMaxSurenessPermille) return refuse("tabular sureness out of range");
    if (citations.empty()) return refuse("tabular citation provenance missing");
    if (!std::ranges::all_of(citations, citation_complete)) return refuse("tabular citation provenance incomplete");
    for (const EvidencePair& pair : evidence) {
        // Id and locator must agree with one and the same citation. An id from one citation paired
        // with the locator of another is not backed.
        const bool backed = std::ranges::any_of(citations, [&](const TabularCitation& c) {
            return c.citation_id == pair.citation_id && c.locator == pair.locator;
        });
        if (!backed) return refuse("tabular evidence provenance mismatch");
    }
    return {};
}

// With no changes in the proposal, the gate report alone decides.
std::expected<void, ReviewPacketContractError> check_tabular_leave_grid_preconditions(
    const TabularGridProposal& proposal) {
    if (!gate_clear(proposal.gate_report)) return refuse("tabular leave-grid preconditions");
    for (const TabularCellChange& change : proposal.changes) {
        // Must be tested here, because the provenance check has nothing to compare when the
        // evidence is empty.
        if (change.evidence.empty()) return refuse("tabular evidence missing");
        auto provenance = check_tabular_cell_provenance(change.source_hash, change.citations, change.sureness_permille,
                                                        change.evidence);
        if (!provenance) return provenance;
        // Pending and Gap both end here, and those are the statuses
        // build_reconciliation_leave_grid gives its cells.
        if (!(change.gate_status == GateStatus::Confirmed || change.gate_status == GateStatus::Corrected))
            return refuse("tabular cell checkoff missing");
        if (!change.verdict_ref || platform::is_blank(*change.verdict_ref)) {
            return refuse("tabular verdict reference missing");
        }
        if (!change.source_hash_current) return refuse("tabular source hash moved");
    }
    return {};
}

}  // namespace tavrins::reconciliation
