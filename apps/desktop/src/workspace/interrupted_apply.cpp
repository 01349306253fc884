#include "workspace/interrupted_apply.hpp"
#include "runtime/ipc_error/contracts.hpp"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/writeback/writeback.hpp"
#include "workspace/opened.hpp"

namespace tavrins::app::workspace {
namespace {

using wire::IpcErrorDto;

// Records the tree as it stands, under a save point of its own.
wire::CommandResult<tavrins::versioning::CheckpointManifest> keep_tree_before_undo(
    const tavrins::versioning::VersioningStore& store, const store::WorkspaceRecord& workspace,
    std::string_view undo_to) {
    const std::string base = fmt::format("before-undo-{}", platform::fnv1a64_hex(undo_to));
    auto kept =
        tavrins::versioning::create_local_checkpoint(store, checkpoint_context(workspace), base, platform::now_ms);
    if (!kept) return std::unexpected(runtime::into_ipc_error(kept.error()));
    const tavrins::versioning::OplogEntry& entry = kept->oplog_entry;
    const tavrins::versioning::SavePointRecord save_point{
        fmt::format("{} {}", kBeforeUndoSavePoint, platform::fnv1a64_hex(kept->manifest.id)),
        kept->manifest.id,
        workspace.workspace_id,
        entry.id,
        entry.kind,
        entry.at_unix_millis,
        entry.audit_ref};
    if (auto named = tavrins::versioning::create_save_point(store, save_point); !named) {
        return std::unexpected(runtime::into_ipc_error(named.error()));
    }
    return std::move(kept->manifest);
}

// The tree's file reference of a checkpoint, when its manifest reads.
std::optional<std::string> tree_of(const tavrins::versioning::VersioningStore& store, std::string_view checkpoint_id) {
    auto manifest = tavrins::versioning::read_checkpoint_manifest(store, checkpoint_id);
    if (!manifest) return std::nullopt;
    return std::move(manifest->file_tree_ref);
}

wire::CommandResult<void> undo_to(runtime::AppRuntime& runtime, const tavrins::versioning::VersioningStore& store,
                                  store::WorkspaceRecord& workspace, const std::string& target) {
    auto kept = keep_tree_before_undo(store, workspace, target);
    if (!kept) return std::unexpected(std::move(kept.error()));
    auto restored =
        tavrins::versioning::restore_checkpoint(store, target, workspace.managed_path, runtime.tree_removal);
    if (!restored) return std::unexpected(runtime::into_ipc_error(restored.error()));
    // A checkpoint made after the crash (a save point, say) names the tree
    // that is gone now; the workspace must not go on calling it current.
    if (tree_of(store, workspace.current_checkpoint_id) == kept->file_tree_ref &&
        kept->file_tree_ref != restored->file_tree_ref) {
        if (auto moved = runtime::update_workspace_payload(runtime, workspace, target); !moved) return moved;
        workspace.current_checkpoint_id = target;
    }
    return {};
}

}  // namespace

wire::CommandResult<bool> recover_interrupted_applies(runtime::AppRuntime& runtime, OpenedWorkspace& opened) {
    store::WorkspaceRecord& workspace = opened.record;
    auto pending = writeback::pending_applies(workspace.managed_path);
    if (!pending) return std::unexpected(runtime::into_ipc_error(pending.error()));
    auto found = writeback::interrupted_writebacks(workspace.managed_path);
    if (!found) return std::unexpected(runtime::into_ipc_error(found.error()));

    // The checkpoint that brings the tree back: an apply whose rows are still
    // at its starting checkpoint never finished (rows that moved on finished
    // it), and a writeback lock always names its apply's pre-apply tree.
    // An empty lock died before its first write: nothing to put back.
    std::optional<std::string> target;
    for (const auto& note : *pending) {
        if (!note.pre_checkpoint_id.empty() && workspace.current_checkpoint_id == note.base_checkpoint_id) {
            target = note.pre_checkpoint_id;
        }
    }
    for (const auto& interrupted : *found) {
        if (!interrupted.checkpoint_id.empty()) target = interrupted.checkpoint_id;
    }
    if (target) {
        if (auto undone = undo_to(runtime, opened.store, workspace, *target); !undone) {
            return std::unexpected(std::move(undone.error()));
        }
    }

    for (const auto& note : *pending) {
        if (auto ended = writeback::end_pending_apply(note); !ended) {
            return std::unexpected(runtime::into_ipc_error(ended.error()));
        }
    }
    for (const auto& interrupted : *found) {
        if (auto cleared = writeback::clear_interrupted_writeback(interrupted); !cleared) {
            return std::unexpected(runtime::into_ipc_error(cleared.error()));
        }
    }
    return target.has_value();
}

void recover_interrupted_applies_at_start(runtime::AppRuntime& runtime) {
    auto ids = store::list_workspace_ids(runtime.store_database);
    if (!ids) {
        platform::log_line("tavrins: cannot look for interrupted applies: {}", ids.error().text());
        return;
    }
    for (const std::string& id : *ids) {
        const auto report = [&](const IpcErrorDto& error) {
            platform::log_line("tavrins: an interrupted apply on workspace {} could not be undone yet: {}", id,
                               error.debug_form());
        };
        auto locked = lock_workspace_row(runtime, id);
        if (!locked) {
            report(locked.error());
            continue;
        }
        const store::WorkspaceRecord& workspace = locked->record;
        auto root = runtime::managed_workspace_root(workspace.managed_path);
        if (!root) {
            report(root.error());
            continue;
        }
        // Most workspaces have nothing left over; their stores stay unopened,
        // and nothing is created for a workspace that never applied.
        if (!writeback::has_writeback_token_dir(workspace.managed_path)) continue;
        auto pending = writeback::pending_applies(workspace.managed_path);
        auto found = writeback::interrupted_writebacks(workspace.managed_path);
        if (pending && found && pending->empty() && found->empty()) continue;
        if (auto opened = open_locked(runtime, std::move(*locked), TreePutBack::OpenAsItStands); !opened)
            report(opened.error());
    }
}

}  // namespace tavrins::app::workspace
