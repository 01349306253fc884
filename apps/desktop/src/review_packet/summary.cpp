/*
 * Turns one stored packet row into the summary shown to the user. It looks up the row's workspace
 * through a cache shared by the packets of one listing, decodes the payload, compares the packet's
 * base with the workspace's current checkpoint, and fills in changes, checks, conflicts and diffs.
 * The reason that blocks applying is chosen last, since it depends on those results. A missing
 * workspace or unreadable payload still yields a summary.
 */
#include "review_packet/summary.hpp"

#include "review_packet/apply_readiness.hpp"
#include "review_packet/conversions.hpp"
#include "review_packet/file_diffs.hpp"
#include "review_packet/loading.hpp"
#include "runtime/workspace_rows.hpp"
#include "workspace/listed_row.hpp"

namespace tavrins::app::review_packet {

namespace {

void set_blocked(ReviewPacketSummaryDto& summary, std::optional<std::string> label) {
    if (!label) return;
    // The code is derived before the label is moved into the summary; the reverse order would read
    // a moved-from string.
    summary.apply_blocked_code = apply_blocked_reason_code(*label);
    summary.apply_blocked_reason = std::move(label);
}

}  // namespace

const wire::CommandResult<store::WorkspaceRecord>& PacketWorkspaces::find(std::string_view workspace_id) {
    if (const auto known = rows_.find(workspace_id); known != rows_.end()) return known->second;
    // Failures are cached like rows, so packets of one workspace all get the same answer. Map
    // nodes do not move, so returned references survive later insertions.
    return rows_.emplace(std::string(workspace_id), workspace::load_listed_row(runtime_, workspace_id)).first->second;
}

wire::CommandResult<ReviewPacketSummaryDto> review_packet_row_to_dto(PacketRow row, PacketWorkspaces& workspaces) {
    ReviewPacketSummaryDto summary;
    summary.packet_id = std::move(row.review_packet_id);
    summary.status = std::move(row.status);
    summary.source_kind = std::move(row.source_kind);
    summary.workspace_id = std::move(row.workspace_id);
    const std::optional<std::string>& row_base = row.base_checkpoint_id;

    const store::WorkspaceRecord* workspace = nullptr;
    std::optional<std::string> found_label;
    if (const auto& loaded = workspaces.find(summary.workspace_id)) {
        summary.current_checkpoint_id = loaded->current_checkpoint_id;
        workspace = &*loaded;
    } else if (loaded.error().kind == wire::IpcErrorDto::Kind::NotFound) {
        found_label = "Workspace unavailable";
    } else {
        return std::unexpected(loaded.error());
    }

    auto payload = read_review_packet_payload(row.payload_json);
    if (!payload) {
        // This early exit reports the unreadable payload even when the workspace is missing too,
        // and shows the base from the row alone.
        summary.base_checkpoint_id = row_base.value_or("");
        set_blocked(summary, "Packet details unavailable");
        return summary;
    }

    const auto base = effective_base(row_base, *payload, summary.status);
    summary.base_checkpoint_id = base.value_or("");
    // Without a workspace or a non-empty base there is nothing to compare, and the packet is
    // neither stale nor at its base. With base "c1" and current checkpoint "c2" it is stale.
    const bool comparable = workspace && base && !base->empty();
    summary.stale = comparable && *base != workspace->current_checkpoint_id;
    const bool at_base = comparable && *base == workspace->current_checkpoint_id;

    const auto applied = shown_applied_groups(*payload, summary.status);
    summary.applied_group_ids.assign(applied.begin(), applied.end());
    for (const auto& group : payload->grouped_changes) {
        // Applied groups appear by id only; the full entries are those still left to apply.
        if (!applied.contains(group.id)) summary.grouped_changes.push_back(change_group_dto_from_persisted(group));
    }
    for (const auto& check : payload->checks) summary.checks.push_back(check_dto_from_persisted(check));
    for (std::size_t i = 0; i < payload->conflicts.size(); ++i) {
        summary.conflicts.push_back(review_packet_conflict_from_json(i, payload->conflicts[i]));
    }
    auto diffs = packet_file_diffs(*payload, workspace, at_base, applied);
    summary.file_diffs = std::move(diffs.diffs);

    auto label = apply_blocked_label({
        .found = std::move(found_label),
        .status_text = summary.status,
        .base_moved = summary.stale,
        .invalid_review_path = diffs.invalid_review_path,
        .has_approvals = !payload->approvals.empty(),
        .checks = &summary.checks,
        .conflicts = &summary.conflicts,
    });
    // The first label found wins, so these later checks only fill a gap. If none applies, both
    // blocked fields stay unset.
    if (!label && !base) label = "Packet base unavailable";
    if (!label && has_ambiguous_change_groups(payload->grouped_changes)) label = "Ambiguous change groups";
    if (!label) label = proposal_blocked_label(payload->proposal);
    set_blocked(summary, std::move(label));
    return summary;
}

}  // namespace tavrins::app::review_packet
