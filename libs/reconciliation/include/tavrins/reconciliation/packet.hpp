// What the reconciliation leave grid stages for review once its report is
// clear: one tabular-grid proposal with a change per cell, one change group
// naming the leave-grid artifact, and the passed gate check.
//
// These are pure; the caller reads the clock, takes the sequence number and
// writes the row.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/reconciliation/leave_grid.hpp"

namespace tavrins::reconciliation {

inline constexpr std::string_view kLeaveGridArtifact = "t07c-reconciliation-leave-grid";

// A cell cites an id the grid holds no citation for, or cites nothing.
struct UncitedCell {
    std::string row_id;
    std::string column_id;
    bool operator==(const UncitedCell&) const = default;
};

// A sureness as thousandths: clamped to 0..1, times 1000, rounded half away
// from zero. None for none, and for a value that is not a number, which no
// integer stands for.
[[nodiscard]] std::optional<std::uint16_t> sureness_permille(std::optional<float> sureness);

// One change per cell, in cell order: evidence and citations in the order of
// the cell's citation ids, the source hash "sha256:" + the FNV-1a digest of
// the first citation's "{vault_doc}:{locator}", the verdict reference
// "verdict:{row}:{column}". The first uncited cell ends it.
[[nodiscard]] std::expected<std::vector<contracts::TabularCellChange>, UncitedCell> tabular_changes_from_cells(
    const LeaveGrid& grid);

// "packet-t07c-{fnv1a64 of the workspace id}-{ms}-{sequence}".
[[nodiscard]] std::string leave_grid_packet_id(std::string_view workspace_id, std::int64_t now_ms,
                                               std::uint64_t sequence);

// The staged packet of a grid with a clear report, ready for
// new_review_packet: the proposal of the changes, one artifact group over
// every cell, the passed gate check, the grid as its origin.
[[nodiscard]] contracts::ReviewPacketDraft leave_grid_packet_draft(const LeaveGrid& grid,
                                                                   contracts::TabularGridProposal proposal,
                                                                   std::string_view workspace_id, std::int64_t now_ms,
                                                                   std::uint64_t sequence);

}  // namespace tavrins::reconciliation
