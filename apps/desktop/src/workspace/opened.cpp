#include "workspace/opened.hpp"

#include "runtime/ipc_error.hpp"
#include "workspace/interrupted_apply.hpp"

namespace tavrins::workspace {

namespace {

// Undoes what a crash left of an apply on the opened workspace, before any
// caller looks at its tree.
std::expected<void, wire::IpcErrorDto> undo_interrupted(runtime::AppRuntime& runtime, Opened& opened,
                                                        AfterUndo after_undo) {
    auto undone = recover_interrupted_applies(runtime, opened);
    if (!undone) return std::unexpected(std::move(undone.error()));
    if (*undone && after_undo == AfterUndo::Stop) {
        return std::unexpected(wire::IpcErrorDto::internal(std::string(kInterruptedApplyUndone)));
    }
    return {};
}

}  // namespace

versioning::WorkspaceCheckpointContext checkpoint_context(const runtime::WorkspaceRecord& record) {
    return {record.workspace_id, record.managed_path, record.initial_checkpoint_id, record.current_checkpoint_id};
}

std::expected<Opened, wire::IpcErrorDto> open_workspace(runtime::WorkspaceRecord record) {
    auto root = runtime::managed_workspace_root(record.managed_path);
    if (!root) return std::unexpected(std::move(root.error()));
    auto store = versioning::open_versioning_store(*root);
    if (!store) return std::unexpected(runtime::into_ipc_error(store.error()));
    return Opened{std::move(record), std::move(*store)};
}

std::expected<Opened, wire::IpcErrorDto> open_workspace(const runtime::AppRuntime& runtime,
                                                        std::string_view workspace_id) {
    auto record = runtime::load_workspace_row(runtime, workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    return open_workspace(std::move(*record));
}

std::expected<Opened, wire::IpcErrorDto> open_held_workspace(runtime::AppRuntime& runtime,
                                                             const runtime::ApplyLockGuard& lock, AfterUndo after_undo,
                                                             const RowCheck& check) {
    auto record = runtime::load_workspace_row(runtime, lock.key());
    if (!record) return std::unexpected(std::move(record.error()));
    if (check) {
        if (auto admitted = check(*record); !admitted) return std::unexpected(std::move(admitted.error()));
    }
    auto opened = open_workspace(std::move(*record));
    if (!opened) return opened;
    if (auto undone = undo_interrupted(runtime, *opened, after_undo); !undone) {
        return std::unexpected(std::move(undone.error()));
    }
    return opened;
}

std::expected<HeldRow, wire::IpcErrorDto> hold_workspace_row(runtime::AppRuntime& runtime,
                                                             std::string_view workspace_id, RowRead read) {
    auto lock = runtime::apply_lock(runtime, workspace_id);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto record = read == RowRead::Checked ? runtime::load_workspace_row(runtime, workspace_id)
                                           : runtime::load_workspace_row_for_removal(runtime, workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    return HeldRow{std::move(*lock), std::move(*record)};
}

std::expected<HeldWorkspace, wire::IpcErrorDto> open_held_without_copy(HeldRow row) {
    auto opened = open_workspace(std::move(row.record));
    if (!opened) return std::unexpected(std::move(opened.error()));
    return HeldWorkspace{std::move(*opened), std::move(row.lock)};
}

std::expected<HeldWorkspace, wire::IpcErrorDto> open_held(runtime::AppRuntime& runtime, HeldRow row,
                                                          AfterUndo after_undo) {
    auto held = open_held_without_copy(std::move(row));
    if (!held) return held;
    if (auto undone = undo_interrupted(runtime, *held, after_undo); !undone) {
        return std::unexpected(std::move(undone.error()));
    }
    return held;
}

std::expected<HeldWorkspace, wire::IpcErrorDto> hold_workspace(runtime::AppRuntime& runtime,
                                                               std::string_view workspace_id, AfterUndo after_undo,
                                                               const RowCheck& check) {
    auto row = hold_workspace_row(runtime, workspace_id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (check) {
        if (auto admitted = check(row->record); !admitted) return std::unexpected(std::move(admitted.error()));
    }
    return open_held(runtime, std::move(*row), after_undo);
}

}  // namespace tavrins::workspace
