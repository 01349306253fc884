/*
 * Rebuilds a stored packet in steps that each depend on the one before: find the row, parse its
 * payload and status, apply the gate if asked, then convert the proposal, the change groups and
 * the checks. The gate stands before the conversions, so an unready packet is refused without
 * them. The result carries the parsed payload beside the converted packet, because the packet
 * leaves some of it out.
 */
#include "review_packet/loading.hpp"

#include <fmt/format.h>

#include "review_packet/apply_readiness.hpp"
#include "review_packet/conversions.hpp"
#include "review_packet/packet_rows.hpp"
#include "runtime/ipc_error/store.hpp"
#include "tavrins/contracts/review_packet_status.hpp"

namespace tavrins::app::review_packet {

wire::CommandResult<LoadedReviewPacket> load_review_packet(const runtime::AppRuntime& runtime,
                                                           std::string_view packet_id, ReadinessGate gate) {
    const auto fail = [](const store::StoreError& e) { return std::unexpected(runtime::into_ipc_error(e)); };
    // Three answers are nested here: whether the query ran, whether a row has the id, and whether
    // that row's columns could be read.
    auto found = find_packet_row(runtime.store_database, packet_id);
    if (!found) return fail(found.error());
    if (!*found) return std::unexpected(wire::IpcErrorDto::not_found());
    auto& read = **found;
    if (!read) return fail(read.error());
    PacketRow& row = *read;

    auto payload = read_review_packet_payload(row.payload_json);
    if (!payload) {
        return std::unexpected(
            wire::IpcErrorDto::internal(fmt::format("parse review packet payload: {}", payload.error())));
    }
    // Not part of the gate: an unknown status is refused with the gate off as well.
    const auto status = contracts::parse_review_packet_status(row.status);
    if (!status) return std::unexpected(wire::IpcErrorDto::gate_blocked());

    const auto base = effective_base(row.base_checkpoint_id, *payload, contracts::status_text(*status));
    if (gate == ReadinessGate::On &&
        (!base || has_unresolved_conflict(payload->conflicts) || !payload->approvals.empty())) {
        return std::unexpected(wire::IpcErrorDto::gate_blocked());
    }

    auto proposal = proposal_from_persisted(payload->proposal);
    if (!proposal) return std::unexpected(std::move(proposal.error()));
    std::vector<contracts::ReviewChangeItem> items;
    items.reserve(payload->grouped_changes.size());
    for (const auto& group : payload->grouped_changes) items.push_back(change_group_from_persisted(group));
    // Converting a group reports no failure of its own, so this check on the converted form is
    // where a bad one is refused.
    for (const auto& item : items) {
        if (auto checked = contracts::check_review_item(item); !checked) {
            return std::unexpected(runtime::into_ipc_error(checked.error()));
        }
    }
    std::vector<contracts::ReviewCheck> checks;
    checks.reserve(payload->checks.size());
    for (const auto& stored : payload->checks) {
        auto check = check_from_persisted(stored);
        if (!check) return std::unexpected(std::move(check.error()));
        checks.push_back(std::move(*check));
    }

    // Conflicts and approvals stay empty here even when the payload has some; callers find them in
    // the payload. A missing base becomes an empty string, which can happen only with the gate
    // off. The audit reference comes from the id: "p1" gives "p1-audit".
    contracts::ReviewPacket packet{
        .id = row.review_packet_id,
        .base_checkpoint_id = base.value_or(""),
        .change_items = std::move(items),
        .evidence_refs = {},
        .checks = std::move(checks),
        .approvals = {},
        .conflict_cards = {},
        .audit_ref = fmt::format("{}-audit", row.review_packet_id),
        .proposal = std::move(*proposal),
        .origin = packet_origin_from_source_kind(row.source_kind),
        .status = *status,
        .created_at_ms = 0,
    };
    // The row's texts are moved out only now, since building the packet still read the id and the
    // source kind.
    return LoadedReviewPacket{std::move(row.review_packet_id), std::move(row.workspace_id), std::move(packet),
                              std::move(*payload), std::move(row.status)};
}

}  // namespace tavrins::app::review_packet
