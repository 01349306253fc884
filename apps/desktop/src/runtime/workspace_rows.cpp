#include "runtime/workspace_rows.hpp"

namespace tavrins::runtime {

std::expected<WorkspaceRecord, wire::IpcErrorDto> load_workspace_row(const AppRuntime& runtime,
                                                                     std::string_view workspace_id) {
    return store::load_workspace_row(runtime.store_pool, runtime.store_root, workspace_id);
}

std::expected<void, wire::IpcErrorDto> update_workspace_payload(const AppRuntime& runtime,
                                                               const WorkspaceRecord& record,
                                                               std::string_view checkpoint_id) {
    return store::update_workspace_payload(runtime.store_pool, runtime.store_root, record, checkpoint_id);
}

}  // namespace tavrins::runtime
