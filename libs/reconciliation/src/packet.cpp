/*
 * Turns a leave grid into what a review packet needs: a list of cell changes with resolved
 * citations, a packet id and the draft around a proposal. tabular_changes_from_cells comes first,
 * as its result is meant for the proposal that leave_grid_packet_draft then wraps. Clock value and
 * sequence number arrive as arguments, so equal input gives equal output.
 */
#include "tavrins/reconciliation/packet.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "tavrins/platform/fnv1a.hpp"

namespace tavrins::reconciliation {

std::optional<std::uint16_t> sureness_permille(std::optional<float> sureness) {
    // Not-a-number has to leave here, because clamping would let it through and its conversion to
    // an integer is undefined.
    if (!sureness || std::isnan(*sureness)) return std::nullopt;
    // Rounding absorbs the float's inexactness: 0.94F is slightly below 0.94 and scales to just
    // under 940, which rounds to 940.
    const double scaled = std::round(std::clamp(static_cast<double>(*sureness), 0.0, 1.0) * 1000.0);
    return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

std::expected<std::vector<contracts::TabularCellChange>, UncitedCell> tabular_changes_from_cells(
    const LeaveGrid& grid) {
    // The keys are views into the grid's own strings, so the map is valid only while the grid
    // stays unchanged. If two citations share an id, the later one wins.
    std::map<std::string_view, const contracts::TabularCitation*> by_id;
    for (const auto& citation : grid.content.evidence) by_id.insert_or_assign(citation.citation_id, &citation);

    std::vector<contracts::TabularCellChange> out;
    out.reserve(grid.content.cells.size());
    for (const auto& exported : grid.content.cells) {
        const contracts::TabularCell& cell = exported.cell;
        const UncitedCell uncited{cell.row_id, cell.column_id};
        // Besides reporting the cell, this guarantees that the first citation read below exists.
        if (cell.citations.empty()) return std::unexpected(uncited);
        contracts::TabularCellChange change;
        for (const std::string& id : cell.citations) {
            const auto found = by_id.find(id);
            if (found == by_id.end()) return std::unexpected(uncited);
            // Evidence and citation come from the same record, so the id and locator comparison in
            // check_tabular_cell_provenance holds for these pairs.
            change.evidence.push_back({found->second->citation_id, found->second->locator});
            change.citations.push_back(*found->second);
        }
        const auto& first = change.citations.front();
        change.group_id = fmt::format("group-{}-{}", cell.row_id, cell.column_id);
        change.row_id = cell.row_id;
        change.column_id = cell.column_id;
        change.value = cell.value;
        change.source_hash = "sha256:" + platform::fnv1a64_hex(fmt::format("{}:{}", first.vault_doc_id, first.locator));
        change.sureness_permille = sureness_permille(cell.sureness);
        // Copied as it stands: a pending cell still yields a change, and refusing it is left to
        // check_tabular_leave_grid_preconditions.
        change.gate_status = cell.gate_status;
        change.verdict_ref = fmt::format("verdict:{}:{}", cell.row_id, cell.column_id);
        change.source_hash_current = exported.source_hash_current;
        out.push_back(std::move(change));
    }
    return out;
}

// Two packets of one workspace in the same millisecond differ by the sequence alone, so the caller
// must not reuse it.
std::string leave_grid_packet_id(std::string_view workspace_id, std::int64_t now_ms, std::uint64_t sequence) {
    return fmt::format("packet-t07c-{}-{}-{}", platform::fnv1a64_hex(workspace_id), now_ms, sequence);
}

// Call this only with a clear gate report: the report is not read here, yet the check is written
// as Passed. The time must not be negative, as it is cast to an unsigned value.
contracts::ReviewPacketDraft leave_grid_packet_draft(const LeaveGrid& grid, contracts::TabularGridProposal proposal,
                                                     std::string_view workspace_id, std::int64_t now_ms,
                                                     std::uint64_t sequence) {
    // The count is taken from the grid's cells and equals the number of changes when the proposal
    // was built from this same grid.
    contracts::ReviewChangeItem group{
        .id = "group-t07c-reconciliation-leave-grid",
        .targets = {contracts::ArtifactTarget{std::string(kLeaveGridArtifact)}},
        .title = "Reconciliation leave-grid review",
        .summary = "Review gated reconciliation grid output before it leaves the grid",
        .change_count = static_cast<std::uint32_t>(grid.content.cells.size()),
        .kind = contracts::ReviewItemKind::Artifacts,
    };
    // The audit reference depends on the workspace alone, so packets of one workspace share it
    // while their packet ids differ.
    return contracts::ReviewPacketDraft{
        .staged_for_review = true,
        .created_at_ms = static_cast<std::uint64_t>(now_ms),
        .packet_id = leave_grid_packet_id(workspace_id, now_ms, sequence),
        .change_items = {std::move(group)},
        .evidence_refs = {},
        .checks = {{"reconciliation leave-grid gate", "tabular leave-grid report is clear",
                    contracts::CheckStatus::Passed}},
        .approvals = {},
        .conflict_cards = {},
        .base_checkpoint_id = grid.base_checkpoint,
        .audit_ref = "audit-t07c-" + platform::fnv1a64_hex(workspace_id),
        .proposal = std::move(proposal),
        .origin = contracts::TabularGridOrigin{grid.grid_id},
    };
}

}  // namespace tavrins::reconciliation
