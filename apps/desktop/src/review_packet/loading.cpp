#include "review_packet/loading.hpp"

#include <fmt/format.h>

#include "review_packet/conversions.hpp"
#include "review_packet/status.hpp"
#include "tavrins/contracts/review_packet_status.hpp"

namespace tavrins::review_packet {

namespace {

constexpr std::string_view kSelectPacket =
    "SELECT review_packet_id, workspace_id, base_checkpoint_id, source_kind, status, created_at, payload_json "
    "FROM review_packets WHERE review_packet_id = ?1";

}  // namespace

std::expected<LoadedReviewPacket, wire::IpcErrorDto> load_review_packet(const runtime::AppRuntime& runtime,
                                                                        std::string_view packet_id,
                                                                        ReadinessGate gate) {
    const auto fail = [](const store::StoreError& e) { return std::unexpected(into_ipc_error(e)); };
    auto row = runtime.store_pool.fetch_optional(kSelectPacket, {std::string(packet_id)});
    if (!row) return fail(row.error());
    if (!*row) return std::unexpected(wire::IpcErrorDto::not_found());

    auto id = (*row)->text(0);
    if (!id) return fail(id.error());
    auto workspace_id = (*row)->text(1);
    if (!workspace_id) return fail(workspace_id.error());
    auto row_base = (*row)->optional_text(2);
    if (!row_base) return fail(row_base.error());
    auto payload_json = (*row)->text(6);
    if (!payload_json) return fail(payload_json.error());

    auto payload = read_review_packet_payload(*payload_json);
    if (!payload) {
        return std::unexpected(
            wire::IpcErrorDto::internal(fmt::format("parse review packet payload: {}", payload.error())));
    }
    auto status_text = (*row)->text(4);
    if (!status_text) return fail(status_text.error());
    const auto status = contracts::parse_review_packet_status(*status_text);
    if (!status) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    auto source_kind = (*row)->text(3);
    if (!source_kind) return fail(source_kind.error());

    const auto base = effective_base(*row_base, *payload, contracts::status_text(*status));
    if (gate == ReadinessGate::On &&
        (!base || has_unresolved_conflict(payload->conflicts) || !payload->approvals.empty())) {
        return std::unexpected(wire::IpcErrorDto::gate_blocked());
    }

    auto proposal = proposal_from_persisted(payload->proposal);
    if (!proposal) return std::unexpected(std::move(proposal.error()));
    std::vector<contracts::ReviewChangeItem> items;
    items.reserve(payload->grouped_changes.size());
    for (const auto& group : payload->grouped_changes) items.push_back(change_group_from_persisted(group));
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

    contracts::ReviewPacket packet{
        .id = *id,
        .base_checkpoint_id = base.value_or(""),
        .change_items = std::move(items),
        .evidence_refs = {},
        .checks = std::move(checks),
        .approvals = {},
        .conflict_cards = {},
        .audit_ref = fmt::format("{}-audit", *id),
        .proposal = std::move(*proposal),
        .origin = packet_origin_from_source_kind(*source_kind),
        .status = *status,
        .created_at_ms = 0,
    };
    return LoadedReviewPacket{std::move(*id), std::move(*workspace_id), std::move(packet), std::move(*payload),
                              std::move(*status_text)};
}

}  // namespace tavrins::review_packet
