#include "review_packet/discard.hpp"

#include <fmt/format.h>

#include "review_packet/loading.hpp"
#include "review_packet/packet_rows.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/ipc_error.hpp"
#include "tavrins/contracts/review_packet_status.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "workspace/opened.hpp"

namespace tavrins::review_packet {
namespace {

using contracts::ReviewPacketStatus;
using wire::IpcErrorDto;

struct StatusRow {
    std::string workspace_id;
    ReviewPacketStatus status;
};

std::expected<StatusRow, IpcErrorDto> review_packet_status_lookup(const store::Pool& pool, std::string_view packet_id) {
    auto owner = find_packet_owner(pool, packet_id);
    if (!owner) return std::unexpected(runtime::into_ipc_error(owner.error()));
    if (!*owner) return std::unexpected(IpcErrorDto::not_found());
    auto parsed = contracts::parse_review_packet_status((*owner)->status);
    if (!parsed) return std::unexpected(IpcErrorDto::gate_blocked());
    return StatusRow{std::move((*owner)->workspace_id), *parsed};
}

std::expected<void, IpcErrorDto> mark_discarded(store::Connection& c, std::string_view packet_id) {
    auto changed = mark_row_discarded(c, packet_id);
    if (!changed) return std::unexpected(runtime::into_ipc_error(changed.error()));
    if (!*changed) return std::unexpected(IpcErrorDto::not_found());
    return {};
}

// The post-apply checkpoint is this packet's own: its save point exists for
// this workspace and the checkpoint was recorded for this packet. Otherwise
// the workspace only happens to name a checkpoint the packet remembers.
bool belongs_to_packet(const versioning::VersioningStore& store, const versioning::CheckpointManifest& post,
                       std::string_view packet_id, std::string_view workspace_id) {
    auto saved = versioning::read_save_point(store, fmt::format("Review packet {}", platform::fnv1a64_hex(post.id)));
    if (!saved || saved->checkpoint_id != post.id || saved->workspace_id != workspace_id) return false;
    return post.id.starts_with(fmt::format("{}-post-", packet_id)) &&
           post.structured_state_ref.starts_with(fmt::format("structured/{}/post-", packet_id));
}

// Undoes the apply recorded in the packet, or says why it may not.
// `workspace` is the packet's workspace as opened under the lock; without a
// row it is the `notFound` of that row.
std::expected<void, IpcErrorDto> undo_and_discard(runtime::AppRuntime& runtime, std::string_view packet_id,
                                                  const std::expected<workspace::Opened, IpcErrorDto>& workspace) {
    auto loaded = load_review_packet(runtime, packet_id, ReadinessGate::Off);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!loaded->payload.last_apply)
        return std::unexpected(IpcErrorDto::internal("missing review packet apply metadata"));
    const PersistedApplyRecord& last = *loaded->payload.last_apply;
    if (!workspace) return std::unexpected(workspace.error());
    const store::WorkspaceRecord& record = workspace->record;
    const versioning::VersioningStore& store = workspace->store;
    if (!last.post_checkpoint_id || *last.post_checkpoint_id != record.current_checkpoint_id) {
        return std::unexpected(IpcErrorDto::base_moved());
    }
    auto post = versioning::read_checkpoint_manifest(store, *last.post_checkpoint_id);
    if (!post || !belongs_to_packet(store, *post, loaded->packet.id, record.workspace_id)) {
        return std::unexpected(IpcErrorDto::base_moved());
    }
    // Edits made since the apply would be thrown away by the restore.
    auto tree = versioning::fingerprint_source_tree(store, record.managed_path);
    if (!tree) return std::unexpected(runtime::into_ipc_error(tree.error()));
    if (tree->ref != post->file_tree_ref) return std::unexpected(IpcErrorDto::base_moved());

    if (auto restored =
            versioning::restore_checkpoint(store, last.pre_checkpoint_id, record.managed_path, runtime.tree_removal);
        !restored) {
        // A restore that failed part-way is undone by the next restore's own
        // leftover handling; put the post-apply tree back now all the same.
        (void)versioning::restore_checkpoint(store, post->id, record.managed_path, runtime.tree_removal);
        return std::unexpected(runtime::into_ipc_error(restored.error()));
    }
    auto recorded = runtime.store_pool.transaction([&](store::Connection& c) -> std::expected<void, IpcErrorDto> {
        if (auto moved = store::update_workspace_payload_in(c, runtime.store_root, record, last.pre_checkpoint_id);
            !moved) {
            return std::unexpected(runtime::into_ipc_error(moved.error()));
        }
        return mark_discarded(c, packet_id);
    });
    if (!recorded) {
        // The rows still say applied: the tree must say so too.
        (void)versioning::restore_checkpoint(store, post->id, record.managed_path, runtime.tree_removal);
        return recorded;
    }
    return {};
}

}  // namespace

std::expected<void, IpcErrorDto> discard_review_packet(runtime::AppRuntime& runtime, std::string_view packet_id) {
    auto first = review_packet_status_lookup(runtime.store_pool, packet_id);
    if (!first) return std::unexpected(std::move(first.error()));
    auto held = runtime::apply_lock(runtime, first->workspace_id);
    if (!held) return std::unexpected(std::move(held.error()));
    auto current = review_packet_status_lookup(runtime.store_pool, packet_id);
    if (!current) return std::unexpected(std::move(current.error()));
    // A row that moved to another workspace meanwhile (a restage took its
    // place) is not the one this lock guards.
    if (current->workspace_id != held->key()) return std::unexpected(IpcErrorDto::conflict());
    // A crashed apply's half-written tree is put back before the discard
    // looks at the tree or leaves it to the user. A workspace without a row
    // has no tree to recover; only undoing an apply needs one.
    auto workspace = workspace::open_held_workspace(runtime, *held, workspace::AfterUndo::GoOn);
    if (!workspace && workspace.error().kind != IpcErrorDto::Kind::NotFound) {
        return std::unexpected(std::move(workspace.error()));
    }

    if (current->status == ReviewPacketStatus::PartiallyApplied || current->status == ReviewPacketStatus::Applied) {
        return undo_and_discard(runtime, packet_id, workspace);
    }
    return runtime.store_pool.transaction([&](store::Connection& c) { return mark_discarded(c, packet_id); });
}

}  // namespace tavrins::review_packet
