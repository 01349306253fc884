// What a tabular-grid proposal must show before its content may leave the
// grid as a review packet: a clear gate, and for every changed cell complete
// provenance, a person's checkoff, the verdict that gave it and a source
// that has not moved.
//
// Both checks are pure and answer with the first refusal they find, as
// PreconditionFailed carrying one fixed text ("tabular evidence missing", …);
// into_ipc_error turns it into gateBlocked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "tavrins/contracts/review_error.hpp"
#include "tavrins/contracts/review_packet.hpp"

namespace tavrins::reconciliation {

// The gate report first, then each change in order: evidence, provenance,
// checkoff, verdict reference, current source.
[[nodiscard]] std::expected<void, contracts::ReviewPacketContractError> check_tabular_leave_grid_preconditions(
    const contracts::TabularGridProposal& proposal);

// One change's provenance: a source hash, a sureness of at most 1000
// thousandths, complete citations, and every evidence pair naming one of
// them by id and locator.
[[nodiscard]] std::expected<void, contracts::ReviewPacketContractError> check_tabular_cell_provenance(
    std::string_view source_hash, const std::vector<contracts::TabularCitation>& citations,
    std::optional<std::uint16_t> sureness_permille, const std::vector<contracts::EvidencePair>& evidence);

}  // namespace tavrins::reconciliation
