#include "workspace/opened.hpp"

#include "runtime/ipc_error.hpp"
#include "workspace/interrupted_apply.hpp"

namespace tavrins::workspace {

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
    auto undone = recover_interrupted_applies(runtime, *opened);
    if (!undone) return std::unexpected(std::move(undone.error()));
    if (*undone && after_undo == AfterUndo::Stop) {
        return std::unexpected(wire::IpcErrorDto::internal(std::string(kInterruptedApplyUndone)));
    }
    return opened;
}

}  // namespace tavrins::workspace
