#include "review_packet/apply.hpp"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "review_packet/apply_inputs.hpp"
#include "review_packet/interrupted_apply.hpp"
#include "review_packet/loading.hpp"
#include "review_packet/status.hpp"
#include "review_packet/transition.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/ipc_error.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/contracts/review_error.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/writeback/writeback.hpp"

namespace tavrins::review_packet {
namespace {

using contracts::ReviewPacketStatus;
using wire::IpcErrorDto;

IpcErrorDto injected(std::string_view point) {
    return IpcErrorDto::internal(fmt::format("aa14 injected apply failure: {}", point));
}

// The writeback's failure point, when a test armed one of its texts.
std::expected<writeback::WritebackFailurePoint, IpcErrorDto> take_writeback_failure_injection(
    runtime::AppRuntime& runtime) {
    return runtime.apply_failure_injection.with([](std::optional<std::string>& slot) {
        if (!slot) return writeback::WritebackFailurePoint::none();
        if (*slot == kFailBeforeFinish) {
            slot.reset();
            return writeback::WritebackFailurePoint::before_finish();
        }
        if (!slot->starts_with(kFailAfterCommitPrefix)) return writeback::WritebackFailurePoint::none();
        const std::string_view digits = std::string_view(*slot).substr(kFailAfterCommitPrefix.size());
        std::uint64_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (error != std::errc{} || end != digits.data() + digits.size()) return writeback::WritebackFailurePoint::none();
        slot.reset();
        return writeback::WritebackFailurePoint::after_commit(index);
    });
}

// Puts the pre-apply tree back after a later step failed. The restore's own
// failure is not reported: the failure that caused it is what the user needs.
// A completed writeback's mark goes too, or the same packet could never be
// applied again on this base.
void roll_back(const versioning::VersioningStore& store, const store::WorkspaceRecord& workspace,
               const versioning::StoredCheckpointManifest& pre_apply, const WritebackIdentity* completed) {
    (void)versioning::stage_restore(store, pre_apply.id, workspace.managed_path);
    if (completed != nullptr) (void)writeback::forget_writeback_completion(workspace.managed_path, *completed);
}

// Ends the pending-apply note on every way out, after any roll-back.
struct PendingNote {
    writeback::PendingApply pending;
    explicit PendingNote(writeback::PendingApply note) : pending(std::move(note)) {}
    PendingNote(const PendingNote&) = delete;
    PendingNote& operator=(const PendingNote&) = delete;
    ~PendingNote() { (void)writeback::end_pending_apply(pending); }
};

bool is_patch_set(const contracts::ReviewPacket& packet) {
    return std::holds_alternative<contracts::PatchSetProposal>(packet.proposal);
}

}  // namespace

std::expected<bool, IpcErrorDto> injected_apply_failure(runtime::AppRuntime& runtime, std::string_view point) {
    return runtime.apply_failure_injection.with([&](std::optional<std::string>& slot) {
        if (!slot || *slot != point) return false;
        slot.reset();
        return true;
    });
}

std::expected<ReviewPacketApplyResp, IpcErrorDto> apply_review_packet(runtime::AppRuntime& runtime,
                                                                           std::string_view packet_id,
                                                                           const std::vector<std::string>& selection) {
    auto first = load_review_packet(runtime, packet_id, ReadinessGate::On);
    if (!first) return std::unexpected(std::move(first.error()));
    auto held = runtime::apply_lock(runtime, first->workspace_id);
    if (!held) return std::unexpected(std::move(held.error()));

    // Every decision from here on rests on the row as read under the lock.
    auto loaded = load_review_packet(runtime, packet_id, ReadinessGate::On);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const contracts::ReviewPacket& packet = loaded->packet;

    const ReviewPacketAction action = selection.empty() ? ReviewPacketAction::Apply : ReviewPacketAction::ApplySelected;
    const bool was_partial = packet.status == ReviewPacketStatus::PartiallyApplied;
    const bool remaining_mode = action == ReviewPacketAction::Apply && was_partial;

    std::vector<std::string> working = selection;
    if (remaining_mode) {
        working = remaining_change_groups(packet, loaded->payload.last_apply);
        if (working.empty()) return std::unexpected(IpcErrorDto::gate_blocked());
    }
    if (action == ReviewPacketAction::Apply && has_ambiguous_change_groups(loaded->payload.grouped_changes)) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    const auto outcome = transition_review_packet(packet, action, ReviewActor{"local-desktop", WorkspaceRole::Owner}, working);
    if (!outcome.allowed) {
        return std::unexpected(runtime::map_ipc_error_kind(contracts::ReviewPacketContractError::of(
            contracts::ReviewPacketContractError::Code::PreconditionFailed,
            fmt::format("apply disabled: {}", transition_error_diagnostic(outcome.error)))));
    }
    if (!working.empty() && is_patch_set(packet) &&
        !std::get<contracts::PatchSetProposal>(packet.proposal).structured_writes.empty()) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    auto patches = collect_apply_patches(packet, working);
    if (!patches) return std::unexpected(std::move(patches.error()));
    auto structured = collect_structured_writes(packet, working);
    if (!structured) return std::unexpected(std::move(structured.error()));
    if (patches->empty() && structured->empty()) return std::unexpected(IpcErrorDto::gate_blocked());

    auto workspace = runtime::load_workspace_row(runtime, loaded->workspace_id);
    if (!workspace) {
        if (workspace.error().kind == IpcErrorDto::Kind::NotFound) return std::unexpected(IpcErrorDto::gate_blocked());
        return std::unexpected(std::move(workspace.error()));
    }
    auto root = runtime::managed_workspace_root(workspace->managed_path);
    if (!root) return std::unexpected(std::move(root.error()));
    auto store = versioning::open_versioning_store(*root);
    if (!store) return std::unexpected(runtime::into_ipc_error(store.error()));

    // A writeback lock or pending-apply note while we hold the workspace's
    // apply lock can only be a crash's leftover: its tree may be half-written,
    // so it is put back before anything is judged by the tree.
    if (auto recovered = recover_interrupted_applies(*store, *workspace); !recovered) {
        return std::unexpected(std::move(recovered.error()));
    } else if (*recovered) {
        return std::unexpected(IpcErrorDto::internal(std::string(kInterruptedApplyUndone)));
    }

    if (packet.base_checkpoint_id != workspace->current_checkpoint_id) return std::unexpected(IpcErrorDto::base_moved());
    if (auto same = verify_patch_base_hashes(workspace->managed_path, *patches); !same) {
        return std::unexpected(std::move(same.error()));
    }

    auto now = platform::now_ms();
    if (!now) return std::unexpected(runtime::into_ipc_error(now.error()));
    const std::string id_hex = versioning::fnv1a64_hex(workspace->current_checkpoint_id);

    auto fail_pre = injected_apply_failure(runtime, kFailPreApply);
    if (!fail_pre) return std::unexpected(std::move(fail_pre.error()));
    if (*fail_pre) return std::unexpected(injected(kFailPreApply));
    auto pre_apply = create_apply_checkpoint(*store, *workspace, packet.id, workspace->current_checkpoint_id,
                                             fmt::format("pre-{}", id_hex), *now, versioning::OplogKind::ApplyPacket);
    if (!pre_apply) return std::unexpected(std::move(pre_apply.error()));

    const WritebackIdentity identity = apply_token_identity(packet, *pre_apply);
    // Until the rows name the new checkpoint, a crash must be undoable.
    auto pending = writeback::begin_pending_apply(workspace->managed_path, identity, workspace->current_checkpoint_id);
    if (!pending) return std::unexpected(runtime::map_ipc_error_kind(pending.error()));
    const PendingNote note{*pending};
    auto failure_point = take_writeback_failure_injection(runtime);
    if (!failure_point) return std::unexpected(std::move(failure_point.error()));
    std::vector<WritebackItem> items;
    for (const auto& patch : *patches) items.push_back({patch.path, contracts::resulting_text(patch)});
    for (auto& item : *structured) items.push_back(std::move(item));

    const writeback::WritebackTarget target{*failure_point, workspace->managed_path};
    if (auto written = writeback::apply_writeback(target, identity, items); !written) {
        roll_back(*store, *workspace, *pre_apply, nullptr);
        return std::unexpected(runtime::map_ipc_error_kind(written.error()));
    }

    // From here on the writeback has completed; each failure undoes it whole.
    auto fail_post = injected_apply_failure(runtime, kFailPostApply);
    if (!fail_post) {
        roll_back(*store, *workspace, *pre_apply, &identity);
        return std::unexpected(std::move(fail_post.error()));
    }
    if (*fail_post) {
        roll_back(*store, *workspace, *pre_apply, &identity);
        return std::unexpected(injected(kFailPostApply));
    }
    auto post_apply = create_apply_checkpoint(
        *store, *workspace, packet.id, pre_apply->id, fmt::format("post-{}", id_hex), *now,
        action == ReviewPacketAction::ApplySelected ? versioning::OplogKind::PartialApplyPacket
                                                    : versioning::OplogKind::ApplyPacket);
    if (!post_apply) {
        roll_back(*store, *workspace, *pre_apply, &identity);
        return std::unexpected(std::move(post_apply.error()));
    }

    const bool merge = action == ReviewPacketAction::ApplySelected || was_partial;
    const auto& previous = loaded->payload.last_apply;
    std::vector<std::string> merged = merge_applied_group_ids(previous, applied_group_ids(packet, working), merge);
    const bool all_applied = action == ReviewPacketAction::Apply && !remaining_mode ? true : all_groups_applied(packet, merged);
    const ReviewPacketStatus next = all_applied ? ReviewPacketStatus::Applied : ReviewPacketStatus::PartiallyApplied;
    PersistedReviewPacketPayload payload = loaded->payload;
    payload.last_apply = PersistedApplyRecord{
        .pre_checkpoint_id = merge && previous ? previous->pre_checkpoint_id : pre_apply->id,
        .post_checkpoint_id = post_apply->id,
        .applied_group_ids = merged,
    };

    // The workspace's checkpoint and the packet's status move together or
    // not at all, so a failure never leaves one pointing past the other.
    auto fail_rows = injected_apply_failure(runtime, kFailRowUpdate);
    if (!fail_rows) {
        roll_back(*store, *workspace, *pre_apply, &identity);
        return std::unexpected(std::move(fail_rows.error()));
    }
    auto recorded = runtime.store_pool.transaction([&](store::Connection& c) -> std::expected<void, IpcErrorDto> {
        if (auto moved = store::update_workspace_payload_in(c, runtime.store_root, *workspace, post_apply->id); !moved) {
            return std::unexpected(runtime::into_ipc_error(moved.error()));
        }
        if (*fail_rows) return std::unexpected(injected(kFailRowUpdate));
        auto changed = c.execute(
            "UPDATE review_packets SET status = ?1, payload_json = ?2, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
            "WHERE review_packet_id = ?3",
            {std::string(contracts::status_text(next)), write_review_packet_payload(payload), loaded->review_packet_id});
        if (!changed) return std::unexpected(store_error_message(changed.error()));
        if (*changed == 0) return std::unexpected(IpcErrorDto::not_found());
        return {};
    });
    if (!recorded) {
        roll_back(*store, *workspace, *pre_apply, &identity);
        return std::unexpected(std::move(recorded.error()));
    }
    return ReviewPacketApplyResp{std::string(packet_id), std::move(merged), wire::UiStateDto::Success};
}

}  // namespace tavrins::review_packet
