/*
 * Wraps the store's workspace row functions for commands. Each one supplies the runtime's database
 * and store root where needed, calls the store function of the same name, and turns a failure into
 * the page's error through ipc_error/store.hpp.
 */
#include "runtime/workspace_rows.hpp"

#include "runtime/ipc_error/store.hpp"

namespace tavrins::runtime {

wire::CommandResult<WorkspaceRecord> load_workspace_row(const AppRuntime& runtime, std::string_view workspace_id) {
    auto record = store::load_workspace_row(runtime.store_database, runtime.store_root, workspace_id);
    if (!record) return std::unexpected(into_ipc_error(record.error()));
    // `*record` names a value inside the result object, so without the move it would be copied
    // into the returned result.
    return std::move(*record);
}

wire::CommandResult<WorkspaceRecord> load_workspace_row_for_removal(const AppRuntime& runtime,
                                                                    std::string_view workspace_id) {
    auto record = store::load_workspace_row_for_removal(runtime.store_database, runtime.store_root, workspace_id);
    // Failures convert exactly as in the ordinary load; only the store function called differs.
    if (!record) return std::unexpected(into_ipc_error(record.error()));
    return std::move(*record);
}

wire::CommandResult<void> update_workspace_payload(const AppRuntime& runtime, const WorkspaceRecord& record,
                                                   std::string_view checkpoint_id) {
    auto updated = store::update_workspace_payload(runtime.store_database, runtime.store_root, record, checkpoint_id);
    if (!updated) return std::unexpected(into_ipc_error(updated.error()));
    // For a void result, empty braces mean success.
    return {};
}

wire::CommandResult<std::filesystem::path> managed_workspace_root(const std::filesystem::path& managed_path) {
    auto root = store::managed_workspace_root(managed_path);
    // `into_ipc_error` is chosen by the store's error type, so a changed error type there needs a
    // matching overload.
    if (!root) return std::unexpected(into_ipc_error(root.error()));
    return std::move(*root);
}

}  // namespace tavrins::runtime
