/*
 * Deals with two kinds of leftovers in turn: first the pending-apply notes of the managed folder,
 * then its writeback locks. Each is handled in the same order, the tree being put back before the
 * record that names its checkpoint is removed. The first error ends the run, and whatever was not
 * yet reached stays for a later call.
 */
#include "review_packet/interrupted_apply.hpp"

#include "runtime/ipc_error.hpp"
#include "tavrins/contracts/review_error.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/writeback/writeback.hpp"

namespace tavrins::review_packet {

std::expected<bool, wire::IpcErrorDto> recover_interrupted_applies(const versioning::VersioningStore& store,
                                                                   const store::WorkspaceRecord& workspace) {
    bool undone = false;
    auto pending = writeback::pending_applies(workspace.managed_path);
    if (!pending) return std::unexpected(runtime::map_ipc_error_kind(pending.error()));
    for (const auto& note : *pending) {
        // The rows still at the apply's starting checkpoint: it never
        // finished, and its tree is put back. Rows that moved on finished it.
        if (!note.pre_checkpoint_id.empty() && workspace.current_checkpoint_id == note.base_checkpoint_id) {
            // Comes before the note is ended: a return from here leaves the note in place, so the
            // next call can try the same restore again.
            auto restored = versioning::stage_restore(store, note.pre_checkpoint_id, workspace.managed_path);
            if (!restored) return std::unexpected(runtime::into_ipc_error(restored.error()));
            undone = true;
        }
        // Reached without a restore too, so the note of a finished apply goes away without setting
        // `undone`.
        if (auto ended = writeback::end_pending_apply(note); !ended) {
            return std::unexpected(runtime::map_ipc_error_kind(ended.error()));
        }
    }
    auto found = writeback::interrupted_writebacks(workspace.managed_path);
    if (!found) return std::unexpected(runtime::map_ipc_error_kind(found.error()));
    for (const auto& interrupted : *found) {
        // An empty lock died before its first write: nothing to put back.
        if (!interrupted.checkpoint_id.empty()) {
            auto restored = versioning::stage_restore(store, interrupted.checkpoint_id, workspace.managed_path);
            if (!restored) return std::unexpected(runtime::into_ipc_error(restored.error()));
            undone = true;
        }
        if (auto cleared = writeback::clear_interrupted_writeback(interrupted); !cleared) {
            return std::unexpected(runtime::map_ipc_error_kind(cleared.error()));
        }
    }
    // Still false when only notes of finished applies and empty locks were removed.
    return undone;
}

}  // namespace tavrins::review_packet
