#include "review_packet/discard.hpp"

#include <signal.h>

#include <fmt/format.h>

#include "review_packet/apply.hpp"
#include "review_packet/apply_checkpoint_names.hpp"
#include "review_packet/discard_intent.hpp"
#include "review_packet/loading.hpp"
#include "review_packet/packet_rows.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/contracts/review_packet_status.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/save_point.hpp"

namespace tavrins::app::review_packet {
namespace {

using contracts::ReviewPacketStatus;
using wire::IpcErrorDto;

struct StatusRow {
    std::string workspace_id;
    ReviewPacketStatus status;
};

wire::CommandResult<StatusRow> review_packet_status_lookup(const store::Database& database,
                                                           std::string_view packet_id) {
    auto owner = find_packet_owner(database, packet_id);
    if (!owner) return std::unexpected(runtime::into_ipc_error(owner.error()));
    if (!*owner) return std::unexpected(IpcErrorDto::not_found());
    auto parsed = contracts::parse_review_packet_status((*owner)->status);
    if (!parsed) return std::unexpected(IpcErrorDto::gate_blocked());
    return StatusRow{std::move((*owner)->workspace_id), *parsed};
}

bool is_applied(ReviewPacketStatus status) {
    return status == ReviewPacketStatus::PartiallyApplied || status == ReviewPacketStatus::Applied;
}

wire::CommandResult<void> mark_discarded(store::Connection& c, std::string_view packet_id) {
    auto changed = mark_row_discarded(c, packet_id);
    if (!changed) return std::unexpected(runtime::into_ipc_error(changed.error()));
    if (!*changed) return std::unexpected(IpcErrorDto::not_found());
    return {};
}

// The row update's failure a test armed: kFailDiscardRows or
// kFailDiscardRowsAndPutBack, or empty when none is.
wire::CommandResult<std::string_view> injected_discard_row_failure(runtime::AppRuntime& runtime) {
    for (const std::string_view point : {kFailDiscardRows, kFailDiscardRowsAndPutBack}) {
        auto armed = injected_apply_failure(runtime, point);
        if (!armed) return std::unexpected(std::move(armed.error()));
        if (*armed) return point;
    }
    return std::string_view();
}

// The workspace back at the pre-apply checkpoint and the packet discarded,
// together or not at all. `fail_between`, when not empty, is the test's
// injected failure after the first of the two statements.
wire::CommandResult<void> record_discard(runtime::AppRuntime& runtime, const store::WorkspaceRecord& workspace,
                                         std::string_view packet_id, std::string_view pre_checkpoint_id,
                                         std::string_view fail_between = {}) {
    return runtime.store_database.transaction([&](store::Connection& c) -> wire::CommandResult<void> {
        if (auto moved = store::update_workspace_payload_in(c, runtime.store_root, workspace, pre_checkpoint_id);
            !moved) {
            return std::unexpected(runtime::into_ipc_error(moved.error()));
        }
        if (!fail_between.empty()) {
            return std::unexpected(IpcErrorDto::internal(fmt::format("injected apply failure: {}", fail_between)));
        }
        return mark_discarded(c, packet_id);
    });
}

// The test's kill at `point`, when armed for it: the process ends there as
// kill -9 would end it, with nothing after it run.
wire::CommandResult<void> die_here_when_armed(runtime::AppRuntime& runtime, std::string_view point) {
    auto armed = injected_apply_failure(runtime, point);
    if (!armed) return std::unexpected(std::move(armed.error()));
    if (*armed) ::raise(SIGKILL);
    return {};
}

// Armed once the intent is on disk; until released, every way out of the
// discard puts the post-apply tree back, as the rows still describe it, and
// then ends the intent. A put-back that fails keeps the intent, so that the
// next holder of the lock finds the tree and the rows to reconcile.
class DiscardRollback {
public:
    DiscardRollback(const tavrins::versioning::VersioningStore& store, const store::WorkspaceRecord& workspace,
                    std::string post_apply_id, tavrins::versioning::TreeRemoval& removal, DiscardIntent intent)
        : store_(store),
          workspace_(workspace),
          post_apply_id_(std::move(post_apply_id)),
          removal_(removal),
          intent_(std::move(intent)) {}
    DiscardRollback(const DiscardRollback&) = delete;
    DiscardRollback& operator=(const DiscardRollback&) = delete;
    ~DiscardRollback() {
        if (armed_ && (put_back_fails_ || !tavrins::versioning::restore_checkpoint(store_, post_apply_id_,
                                                                                   workspace_.managed_path, removal_)))
            return;
        // Released, or the post-apply tree back: the rows and the tree agree
        // again. A put-back that failed returned above and keeps the intent
        // for the next opening of the workspace to finish.
        (void)end_discard_intent(intent_);
    }

    void release() { armed_ = false; }
    // The test's failed put-back: the restore fails before it changes the
    // tree, as one that meets a full disk does.
    void fail_put_back() { put_back_fails_ = true; }

private:
    const tavrins::versioning::VersioningStore& store_;
    const store::WorkspaceRecord& workspace_;
    std::string post_apply_id_;
    tavrins::versioning::TreeRemoval& removal_;
    DiscardIntent intent_;
    bool armed_ = true;
    bool put_back_fails_ = false;
};

// The post-apply checkpoint is this packet's own: its save point exists for
// this workspace and the checkpoint was recorded for this packet. Otherwise
// the workspace only happens to name a checkpoint the packet remembers.
bool belongs_to_packet(const tavrins::versioning::VersioningStore& store,
                       const tavrins::versioning::CheckpointManifest& post, std::string_view packet_id,
                       std::string_view workspace_id) {
    const auto read = read_apply_checkpoint(post, packet_id);
    if (!read || read->stage != ApplyStage::PostApply) return false;
    auto saved = tavrins::versioning::read_save_point(store, apply_save_point_name(post.id));
    return saved && saved->checkpoint_id == post.id && saved->workspace_id == workspace_id;
}

// Undoes the apply recorded in the packet, or says why it may not.
// `workspace` is the packet's workspace as opened under the lock; without a
// row it is the `notFound` of that row.
wire::CommandResult<void> undo_and_discard(runtime::AppRuntime& runtime, std::string_view packet_id,
                                           const wire::CommandResult<workspace::OpenedWorkspace>& workspace) {
    auto loaded = load_review_packet(runtime, packet_id, ReadinessGate::Off);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!loaded->payload.last_apply)
        return std::unexpected(IpcErrorDto::internal("missing review packet apply metadata"));
    const PersistedApplyRecord& last = *loaded->payload.last_apply;
    if (!workspace) return std::unexpected(workspace.error());
    const store::WorkspaceRecord& record = workspace->record;
    const tavrins::versioning::VersioningStore& store = workspace->store;
    if (!last.post_checkpoint_id || *last.post_checkpoint_id != record.current_checkpoint_id) {
        return std::unexpected(IpcErrorDto::base_moved());
    }
    auto post = tavrins::versioning::read_checkpoint_manifest(store, *last.post_checkpoint_id);
    if (!post || !belongs_to_packet(store, *post, loaded->packet.id, record.workspace_id)) {
        return std::unexpected(IpcErrorDto::base_moved());
    }
    auto pre = tavrins::versioning::read_checkpoint_manifest(store, last.pre_checkpoint_id);
    if (!pre) return std::unexpected(runtime::into_ipc_error(pre.error()));
    // Edits made since the apply would be thrown away by the restore. A tree
    // already back at the pre-apply checkpoint is a discard that was cut off
    // after its restore: restoring it again changes nothing, and the rows
    // then catch up with it.
    auto tree = tavrins::versioning::fingerprint_source_tree(store, record.managed_path);
    if (!tree) return std::unexpected(runtime::into_ipc_error(tree.error()));
    if (tree->ref != post->file_tree_ref && tree->ref != pre->file_tree_ref) {
        return std::unexpected(IpcErrorDto::base_moved());
    }

    auto intent = record_discard_intent(record.managed_path,
                                        {loaded->review_packet_id, last.pre_checkpoint_id, *last.post_checkpoint_id});
    if (!intent) return std::unexpected(std::move(intent.error()));
    DiscardRollback rollback(store, record, post->id, runtime.tree_removal, std::move(*intent));
    if (auto alive = die_here_when_armed(runtime, kKillAfterDiscardIntent); !alive) return alive;
    if (auto restored = tavrins::versioning::restore_checkpoint(store, last.pre_checkpoint_id, record.managed_path,
                                                                runtime.tree_removal);
        !restored) {
        return std::unexpected(runtime::into_ipc_error(restored.error()));
    }
    if (auto alive = die_here_when_armed(runtime, kKillAfterDiscardRestore); !alive) return alive;
    auto fail_rows = injected_discard_row_failure(runtime);
    if (!fail_rows) return std::unexpected(std::move(fail_rows.error()));
    if (*fail_rows == kFailDiscardRowsAndPutBack) rollback.fail_put_back();
    if (auto recorded = record_discard(runtime, record, packet_id, last.pre_checkpoint_id, *fail_rows); !recorded) {
        return recorded;
    }
    rollback.release();
    // The discard is done; only the intent is left to remove.
    (void)die_here_when_armed(runtime, kKillAfterDiscardRows);
    return {};
}

// One intent a dead discard left. Its packet still applied, the workspace
// row still at the post-apply checkpoint and the tree back at the pre-apply
// one: the discard is completed. Anything else already agrees with itself
// (the restore never took place, the rows moved, the packet went): the
// intent only goes.
wire::CommandResult<bool> finish_discard(runtime::AppRuntime& runtime, workspace::OpenedWorkspace& opened,
                                         const StoredDiscardIntent& intent) {
    store::WorkspaceRecord& record = opened.record;
    auto owner = find_packet_owner(runtime.store_database, intent.packet_id);
    if (!owner) return std::unexpected(runtime::into_ipc_error(owner.error()));
    if (!*owner || (*owner)->workspace_id != record.workspace_id) return false;
    const auto status = contracts::parse_review_packet_status((*owner)->status);
    if (!status || !is_applied(*status) || record.current_checkpoint_id != intent.post_checkpoint_id) return false;
    auto loaded = load_review_packet(runtime, intent.packet_id, ReadinessGate::Off);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    const auto& last = loaded->payload.last_apply;
    if (!last || last->pre_checkpoint_id != intent.pre_checkpoint_id ||
        last->post_checkpoint_id != intent.post_checkpoint_id) {
        return false;
    }
    auto pre = tavrins::versioning::read_checkpoint_manifest(opened.store, intent.pre_checkpoint_id);
    if (!pre) return std::unexpected(runtime::into_ipc_error(pre.error()));
    auto tree = tavrins::versioning::fingerprint_source_tree(opened.store, record.managed_path);
    if (!tree) return std::unexpected(runtime::into_ipc_error(tree.error()));
    if (tree->ref != pre->file_tree_ref) return false;
    if (auto recorded = record_discard(runtime, record, intent.packet_id, intent.pre_checkpoint_id); !recorded) {
        return std::unexpected(std::move(recorded.error()));
    }
    record.current_checkpoint_id = intent.pre_checkpoint_id;
    return true;
}

}  // namespace

wire::CommandResult<bool> finish_interrupted_discards(runtime::AppRuntime& runtime,
                                                      workspace::OpenedWorkspace& workspace) {
    auto intents = discard_intents(workspace.record.managed_path);
    if (!intents) return std::unexpected(std::move(intents.error()));
    bool completed = false;
    for (const DiscardIntent& intent : *intents) {
        auto finished = finish_discard(runtime, workspace, intent.stored);
        if (!finished) return std::unexpected(std::move(finished.error()));
        completed = completed || *finished;
        if (auto ended = end_discard_intent(intent); !ended) return std::unexpected(std::move(ended.error()));
    }
    return completed;
}

void finish_interrupted_discards_at_start(runtime::AppRuntime& runtime) {
    auto ids = store::list_workspace_ids(runtime.store_database);
    if (!ids) {
        platform::log_line("tavrins: cannot look for interrupted discards: {}", ids.error().text());
        return;
    }
    for (const std::string& id : *ids) {
        const auto report = [&](const IpcErrorDto& error) {
            platform::log_line("tavrins: an interrupted discard on workspace {} could not be finished yet: {}", id,
                               error.debug_form());
        };
        // A row that cannot be held was named by the pass over interrupted
        // applies already, and no discard can run on it either.
        auto locked = workspace::lock_workspace_row(runtime, id);
        if (!locked) continue;
        // Most workspaces have nothing left over; their stores stay unopened.
        auto intents = discard_intents(locked->record.managed_path);
        if (!intents) {
            report(intents.error());
            continue;
        }
        if (intents->empty()) continue;
        // The opening finishes the intents (recovery/table.hpp walks them).
        if (auto opened = workspace::open_locked(runtime, std::move(*locked), workspace::TreePutBack::OpenAsItStands);
            !opened)
            report(opened.error());
    }
}

wire::CommandResult<void> discard_review_packet(runtime::AppRuntime& runtime, std::string_view packet_id) {
    auto first = review_packet_status_lookup(runtime.store_database, packet_id);
    if (!first) return std::unexpected(std::move(first.error()));
    auto locked = runtime::apply_lock(runtime, first->workspace_id);
    if (!locked) return std::unexpected(std::move(locked.error()));
    // The opening puts a crashed apply's half-written tree back, and
    // finishes a dead discard, before the discard looks at the tree or the
    // rows. A workspace without a row has no tree to recover; only undoing an
    // apply needs one.
    auto workspace = workspace::open_locked_workspace(runtime, *locked, workspace::TreePutBack::OpenAsItStands);
    if (!workspace && workspace.error().kind != IpcErrorDto::Kind::NotFound) {
        return std::unexpected(std::move(workspace.error()));
    }
    auto current = review_packet_status_lookup(runtime.store_database, packet_id);
    if (!current) return std::unexpected(std::move(current.error()));
    // A row that moved to another workspace meanwhile (a restage took its
    // place) is not the one this lock guards.
    if (current->workspace_id != locked->key()) return std::unexpected(IpcErrorDto::conflict());

    if (is_applied(current->status)) return undo_and_discard(runtime, packet_id, workspace);
    return runtime.store_database.transaction([&](store::Connection& c) { return mark_discarded(c, packet_id); });
}

}  // namespace tavrins::app::review_packet
