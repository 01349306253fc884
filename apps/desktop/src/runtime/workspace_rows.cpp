#include "runtime/workspace_rows.hpp"

#include "runtime/ipc_error.hpp"

namespace tavrins::runtime {

std::expected<WorkspaceRecord, wire::IpcErrorDto> load_workspace_row(const AppRuntime& runtime,
                                                                     std::string_view workspace_id) {
    auto record = store::load_workspace_row(runtime.store_database, runtime.store_root, workspace_id);
    if (!record) return std::unexpected(into_ipc_error(record.error()));
    return std::move(*record);
}

std::expected<WorkspaceRecord, wire::IpcErrorDto> load_workspace_row_for_removal(const AppRuntime& runtime,
                                                                                 std::string_view workspace_id) {
    auto record = store::load_workspace_row_for_removal(runtime.store_database, runtime.store_root, workspace_id);
    if (!record) return std::unexpected(into_ipc_error(record.error()));
    return std::move(*record);
}

std::expected<void, wire::IpcErrorDto> update_workspace_payload(const AppRuntime& runtime,
                                                                const WorkspaceRecord& record,
                                                                std::string_view checkpoint_id) {
    auto updated = store::update_workspace_payload(runtime.store_database, runtime.store_root, record, checkpoint_id);
    if (!updated) return std::unexpected(into_ipc_error(updated.error()));
    return {};
}

std::expected<std::filesystem::path, wire::IpcErrorDto> managed_workspace_root(
    const std::filesystem::path& managed_path) {
    auto root = store::managed_workspace_root(managed_path);
    if (!root) return std::unexpected(into_ipc_error(root.error()));
    return std::move(*root);
}

}  // namespace tavrins::runtime
