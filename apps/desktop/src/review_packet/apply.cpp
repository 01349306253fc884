#include "review_packet/apply.hpp"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "review_packet/apply_inputs.hpp"
#include "review_packet/apply_readiness.hpp"
#include "review_packet/loading.hpp"
#include "review_packet/packet_rows.hpp"
#include "review_packet/targets_before.hpp"
#include "review_packet/transition.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/contracts/review_error.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/writeback/writeback.hpp"
#include "workspace/opened.hpp"

namespace tavrins::app::review_packet {
namespace {

using contracts::ReviewPacketStatus;
using wire::IpcErrorDto;

IpcErrorDto injected(std::string_view point) {
    return IpcErrorDto::internal(fmt::format("injected apply failure: {}", point));
}

// The writeback's failure point, when a test armed one of its texts.
wire::CommandResult<writeback::WritebackFailurePoint> take_writeback_failure_injection(runtime::AppRuntime& runtime) {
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
        if (error != std::errc{} || end != digits.data() + digits.size())
            return writeback::WritebackFailurePoint::none();
        slot.reset();
        return writeback::WritebackFailurePoint::after_commit(index);
    });
}

// Armed once the pre-apply checkpoint exists; until released, every way out
// of the apply puts that tree back before the apply answers, so that no
// later call finds the apply's edits to undo (and, with them, whatever the
// person changed in between). The pre-apply tree comes back from its
// snapshot; where that restore fails (a full disk has no room for the
// stage), the targets' old bytes go back in place, and the tree counts as
// back once its reference is the pre-apply checkpoint's again. The restore's
// own failure is not reported: the failure that caused it is what the user
// needs. Once the writeback has completed its mark goes too, or the same
// packet could never be applied again on this base. The pending-apply note
// it holds ends last, on success as well, so that a crash during a roll-back
// is still undone by the next opening; a tree that could not be put back
// either way keeps it, for the next opening to undo the apply as it would a
// crashed one.
class ApplyRollback {
public:
    ApplyRollback(const tavrins::versioning::VersioningStore& store, const store::WorkspaceRecord& workspace,
                  const tavrins::versioning::StoredCheckpointManifest& pre_apply,
                  tavrins::versioning::TreeRemoval& removal)
        : store_(store), workspace_(workspace), pre_apply_(pre_apply), removal_(removal) {}
    ApplyRollback(const ApplyRollback&) = delete;
    ApplyRollback& operator=(const ApplyRollback&) = delete;
    ~ApplyRollback() {
        bool put_back = true;
        if (armed_) {
            put_back = (!restore_fails_ && tavrins::versioning::restore_checkpoint(
                                               store_, pre_apply_.id, workspace_.managed_path, removal_)) ||
                       put_back_in_place();
            if (completed_) (void)writeback::forget_writeback_completion(workspace_.managed_path, *completed_);
        }
        if (pending_ && put_back) (void)writeback::end_pending_apply(*pending_);
    }

    void hold_pending_note(writeback::PendingApply note) { pending_ = std::move(note); }
    void keep_targets_before(std::optional<TargetsBefore> before) { targets_before_ = std::move(before); }
    void writeback_completed(writeback::WritebackIdentity identity) { completed_ = std::move(identity); }
    void release() { armed_ = false; }
    // The test's failed restore: it fails before it changes the tree, as one
    // that meets a full disk does.
    void fail_restore() { restore_fails_ = true; }

private:
    bool put_back_in_place() const {
        if (!targets_before_ || !targets_before_->put_back()) return false;
        auto tree = tavrins::versioning::fingerprint_source_tree(store_, workspace_.managed_path);
        return tree && tree->ref == pre_apply_.file_tree_ref;
    }

    const tavrins::versioning::VersioningStore& store_;
    const store::WorkspaceRecord& workspace_;
    const tavrins::versioning::StoredCheckpointManifest& pre_apply_;
    tavrins::versioning::TreeRemoval& removal_;
    std::optional<TargetsBefore> targets_before_;
    std::optional<writeback::WritebackIdentity> completed_;
    std::optional<writeback::PendingApply> pending_;
    bool armed_ = true;
    bool restore_fails_ = false;
};

bool is_patch_set(const contracts::ReviewPacket& packet) {
    return std::holds_alternative<contracts::PatchSetProposal>(packet.proposal);
}

// What the packet asks of this apply, decided on the row read under the lock.
struct ApplyPlan {
    LoadedReviewPacket loaded;
    ReviewPacketAction action = ReviewPacketAction::Apply;
    bool was_partial = false;
    bool remaining_mode = false;       // the rest of a partially applied packet
    std::vector<std::string> working;  // the groups this apply writes; empty for all
    std::vector<contracts::FilePatch> patches;
    std::vector<writeback::WritebackItem> structured;
};

// The packet's own checks: the groups to write, the transition, and that
// there is something to write.
wire::CommandResult<ApplyPlan> plan_apply(LoadedReviewPacket loaded, const std::vector<std::string>& selection) {
    ApplyPlan plan{.loaded = std::move(loaded)};
    const contracts::ReviewPacket& packet = plan.loaded.packet;
    plan.action = selection.empty() ? ReviewPacketAction::Apply : ReviewPacketAction::ApplySelected;
    plan.was_partial = packet.status == ReviewPacketStatus::PartiallyApplied;
    plan.remaining_mode = plan.action == ReviewPacketAction::Apply && plan.was_partial;

    plan.working = selection;
    if (plan.remaining_mode) {
        plan.working = remaining_change_groups(packet, plan.loaded.payload.last_apply);
        if (plan.working.empty()) return std::unexpected(IpcErrorDto::gate_blocked());
    }
    if (plan.action == ReviewPacketAction::Apply && has_ambiguous_change_groups(plan.loaded.payload.grouped_changes)) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    // Whatever the selection, a proposal that the list shows as blocked has nothing Apply can write.
    if (proposal_blocked_label(plan.loaded.payload.proposal)) return std::unexpected(IpcErrorDto::gate_blocked());
    const auto outcome =
        transition_review_packet(packet, plan.action, ReviewActor{"local-desktop", WorkspaceRole::Owner}, plan.working);
    if (!outcome.allowed) {
        return std::unexpected(runtime::into_ipc_error(contracts::ReviewPacketContractError::of(
            contracts::ReviewPacketContractError::Code::PreconditionFailed,
            fmt::format("apply disabled: {}", transition_error_diagnostic(outcome.error)))));
    }
    if (!plan.working.empty() && is_patch_set(packet) &&
        !std::get<contracts::PatchSetProposal>(packet.proposal).structured_writes.empty()) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    auto patches = collect_apply_patches(packet, plan.working);
    if (!patches) return std::unexpected(std::move(patches.error()));
    auto structured = collect_structured_writes(packet, plan.working);
    if (!structured) return std::unexpected(std::move(structured.error()));
    if (patches->empty() && structured->empty()) return std::unexpected(IpcErrorDto::gate_blocked());
    plan.patches = std::move(*patches);
    plan.structured = std::move(*structured);
    return plan;
}

// The workspace's checks: its row, its versioning store, no crashed apply
// left in its tree, and the tree still what the packet was staged against.
// A packet whose workspace row is gone has nowhere to go: `gateBlocked`.
wire::CommandResult<workspace::OpenedWorkspace> check_workspace(runtime::AppRuntime& runtime,
                                                                const runtime::ApplyLockGuard& lock,
                                                                const ApplyPlan& plan) {
    // A crashed apply's tree may be half-written; once put back, the packet
    // must be judged afresh against it, so the opening stops there.
    auto site = workspace::open_locked_workspace(runtime, lock, workspace::TreePutBack::FailTheOpening);
    if (!site) {
        if (site.error().kind == IpcErrorDto::Kind::NotFound) return std::unexpected(IpcErrorDto::gate_blocked());
        return site;
    }
    if (plan.loaded.packet.base_checkpoint_id != site->record.current_checkpoint_id) {
        return std::unexpected(IpcErrorDto::base_moved());
    }
    if (auto same = verify_patch_base_hashes(site->record.managed_path, plan.patches); !same) {
        return std::unexpected(std::move(same.error()));
    }
    return site;
}

// The workspace a stored packet belongs to, read without its payload: the
// key of the lock the apply takes before it loads the packet.
wire::CommandResult<std::string> packet_workspace(const runtime::AppRuntime& runtime, std::string_view packet_id) {
    auto workspace_id = find_packet_workspace(runtime.store_database, packet_id);
    if (!workspace_id) return std::unexpected(runtime::into_ipc_error(workspace_id.error()));
    if (!*workspace_id) return std::unexpected(IpcErrorDto::not_found());
    return std::move(**workspace_id);
}

// The packet loaded once, under the lock of its workspace. A workspace that
// is busy answers `conflict` only for a packet that would load: a packet the
// load refuses is refused as such whether or not its workspace is busy. A
// packet whose row moved to another workspace meanwhile (a restage took its
// place) is `conflict` too: the lock held is not that workspace's.
struct LockedPacket {
    runtime::ApplyLockGuard lock;
    LoadedReviewPacket loaded;
};

wire::CommandResult<LockedPacket> load_under_lock(runtime::AppRuntime& runtime, std::string_view packet_id) {
    auto workspace_id = packet_workspace(runtime, packet_id);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    auto lock = runtime::apply_lock(runtime, *workspace_id);
    auto loaded = load_review_packet(runtime, packet_id, ReadinessGate::On);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (loaded->workspace_id != lock->key()) return std::unexpected(IpcErrorDto::conflict());
    return LockedPacket{std::move(*lock), std::move(*loaded)};
}

// The tree write, after the pre-apply checkpoint: the pending-apply note,
// the writeback and the post-apply checkpoint.
wire::CommandResult<tavrins::versioning::StoredCheckpointManifest> write_tree(
    runtime::AppRuntime& runtime, const ApplyPlan& plan, const workspace::OpenedWorkspace& site,
    const tavrins::versioning::StoredCheckpointManifest& pre_apply, std::string_view id_hex, std::int64_t now,
    ApplyRollback& rollback) {
    const contracts::ReviewPacket& packet = plan.loaded.packet;
    const writeback::WritebackIdentity identity = apply_token_identity(packet, pre_apply);
    // Until the rows name the new checkpoint, a crash must be undoable.
    auto pending =
        writeback::begin_pending_apply(site.record.managed_path, identity, site.record.current_checkpoint_id);
    if (!pending) return std::unexpected(runtime::into_ipc_error(pending.error()));
    rollback.hold_pending_note(std::move(*pending));
    auto failure_point = take_writeback_failure_injection(runtime);
    if (!failure_point) return std::unexpected(std::move(failure_point.error()));
    std::vector<writeback::WritebackItem> items;
    for (const auto& patch : plan.patches) items.push_back({patch.path, contracts::resulting_text(patch)});
    for (const auto& item : plan.structured) items.push_back(item);

    rollback.keep_targets_before(TargetsBefore::read(site.record.managed_path, items));
    const writeback::WritebackTarget target{*failure_point, site.record.managed_path};
    if (auto written = writeback::apply_writeback(target, identity, items); !written) {
        return std::unexpected(runtime::into_ipc_error(written.error()));
    }
    rollback.writeback_completed(identity);

    for (const std::string_view point : {kFailPostApply, kFailPostApplyAndRestore}) {
        auto fail_post = injected_apply_failure(runtime, point);
        if (!fail_post) return std::unexpected(std::move(fail_post.error()));
        if (!*fail_post) continue;
        if (point == kFailPostApplyAndRestore) rollback.fail_restore();
        return std::unexpected(injected(point));
    }
    return create_apply_checkpoint(site.store, site.record, packet.id, pre_apply.id, ApplyStage::PostApply, id_hex, now,
                                   plan.action == ReviewPacketAction::ApplySelected
                                       ? tavrins::versioning::OplogKind::PartialApplyPacket
                                       : tavrins::versioning::OplogKind::ApplyPacket);
}

// The row update: the workspace's current checkpoint and the packet's
// status and last apply, in one transaction. The packet row must still be
// the one the plan was made from (same workspace, same status): a restage
// in between leaves no row to update, and that is `conflict`. Returns the
// applied group ids.
wire::CommandResult<std::vector<std::string>> record_apply(
    runtime::AppRuntime& runtime, const ApplyPlan& plan, const store::WorkspaceRecord& workspace,
    const tavrins::versioning::StoredCheckpointManifest& pre_apply,
    const tavrins::versioning::StoredCheckpointManifest& post_apply) {
    const contracts::ReviewPacket& packet = plan.loaded.packet;
    const bool merge = plan.action == ReviewPacketAction::ApplySelected || plan.was_partial;
    const auto& previous = plan.loaded.payload.last_apply;
    std::vector<std::string> merged = merge_applied_group_ids(previous, applied_group_ids(packet, plan.working), merge);
    const bool all_applied =
        plan.action == ReviewPacketAction::Apply && !plan.remaining_mode ? true : all_groups_applied(packet, merged);
    const ReviewPacketStatus next = all_applied ? ReviewPacketStatus::Applied : ReviewPacketStatus::PartiallyApplied;
    PersistedReviewPacketPayload payload = plan.loaded.payload;
    payload.last_apply = PersistedApplyRecord{
        .pre_checkpoint_id = merge && previous ? previous->pre_checkpoint_id : pre_apply.id,
        .post_checkpoint_id = post_apply.id,
        .applied_group_ids = merged,
    };

    // The workspace's checkpoint and the packet's status move together or
    // not at all, so a failure never leaves one pointing past the other.
    auto fail_rows = injected_apply_failure(runtime, kFailRowUpdate);
    if (!fail_rows) return std::unexpected(std::move(fail_rows.error()));
    auto recorded = runtime.store_database.transaction([&](store::Connection& c) -> wire::CommandResult<void> {
        if (auto moved = store::update_workspace_payload_in(c, runtime.store_root, workspace, post_apply.id); !moved) {
            return std::unexpected(runtime::into_ipc_error(moved.error()));
        }
        if (*fail_rows) return std::unexpected(injected(kFailRowUpdate));
        const std::string payload_json = write_review_packet_payload(payload);
        auto changed = record_applied_row(c, {.review_packet_id = plan.loaded.review_packet_id,
                                              .workspace_id = plan.loaded.workspace_id,
                                              .stored_status = plan.loaded.stored_status,
                                              .next_status = contracts::status_text(next),
                                              .payload_json = payload_json});
        if (!changed) return std::unexpected(runtime::into_ipc_error(changed.error()));
        if (!*changed) return std::unexpected(IpcErrorDto::conflict());
        return {};
    });
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    return merged;
}

}  // namespace

wire::CommandResult<bool> injected_apply_failure(runtime::AppRuntime& runtime, std::string_view point) {
    return runtime.apply_failure_injection.with([&](std::optional<std::string>& slot) {
        if (!slot || *slot != point) return false;
        slot.reset();
        return true;
    });
}

wire::CommandResult<ReviewPacketApplyResp> apply_review_packet(runtime::AppRuntime& runtime, std::string_view packet_id,
                                                               const std::vector<std::string>& selection) {
    // Every decision from here on rests on the row as read under the lock.
    auto locked = load_under_lock(runtime, packet_id);
    if (!locked) return std::unexpected(std::move(locked.error()));
    auto plan = plan_apply(std::move(locked->loaded), selection);
    if (!plan) return std::unexpected(std::move(plan.error()));
    auto site = check_workspace(runtime, locked->lock, *plan);
    if (!site) return std::unexpected(std::move(site.error()));

    auto now = platform::now_ms();
    if (!now) return std::unexpected(runtime::into_ipc_error(now.error()));
    const std::string id_hex = platform::fnv1a64_hex(site->record.current_checkpoint_id);
    auto fail_pre = injected_apply_failure(runtime, kFailPreApply);
    if (!fail_pre) return std::unexpected(std::move(fail_pre.error()));
    if (*fail_pre) return std::unexpected(injected(kFailPreApply));
    auto pre_apply =
        create_apply_checkpoint(site->store, site->record, plan->loaded.packet.id, site->record.current_checkpoint_id,
                                ApplyStage::PreApply, id_hex, *now, tavrins::versioning::OplogKind::ApplyPacket);
    if (!pre_apply) return std::unexpected(std::move(pre_apply.error()));

    ApplyRollback rollback(site->store, site->record, *pre_apply, runtime.tree_removal);
    auto post_apply = write_tree(runtime, *plan, *site, *pre_apply, id_hex, *now, rollback);
    if (!post_apply) return std::unexpected(std::move(post_apply.error()));
    auto applied = record_apply(runtime, *plan, site->record, *pre_apply, *post_apply);
    if (!applied) return std::unexpected(std::move(applied.error()));
    rollback.release();
    return ReviewPacketApplyResp{std::string(packet_id), std::move(*applied), wire::UiStateDto::Success};
}

}  // namespace tavrins::app::review_packet
