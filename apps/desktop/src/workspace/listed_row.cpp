#include "workspace/listed_row.hpp"

#include <string>

#include "runtime/ipc_error/store.hpp"

namespace tavrins::app::workspace {
namespace {

using Code = store::WorkspaceRowError::Code;

// Whether an operation that changes the workspace (and may move its folder)
// holds it now. A poisoned lock set tells nothing: the failure then stands.
bool change_under_way(runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto locked =
        runtime.apply_in_flight.with([&](const auto& ids) { return ids.contains(std::string(workspace_id)); });
    return locked && *locked;
}

}  // namespace

wire::CommandResult<std::optional<runtime::WorkspaceRecord>> recheck_listed_row(
    runtime::AppRuntime& runtime, std::string_view workspace_id, const store::WorkspaceRowError& failure) {
    // Only a folder that cannot be found is what a change in progress leaves.
    if (failure.code != Code::CanonicalizeManagedPath) return std::unexpected(runtime::into_ipc_error(failure));
    // Read before the row: a change that ended between the two readings has
    // written what the second reading of the row sees.
    const bool changing = change_under_way(runtime, workspace_id);
    auto again = store::load_workspace_row(runtime.store_database, runtime.store_root, workspace_id);
    if (again) return std::move(*again);
    if (again.error().code == Code::NotFound) return std::nullopt;
    if (again.error().code == Code::CanonicalizeManagedPath && (changing || change_under_way(runtime, workspace_id)))
        return std::nullopt;
    return std::unexpected(runtime::into_ipc_error(again.error()));
}

wire::CommandResult<runtime::WorkspaceRecord> load_listed_row(runtime::AppRuntime& runtime,
                                                              std::string_view workspace_id) {
    auto record = store::load_workspace_row(runtime.store_database, runtime.store_root, workspace_id);
    if (record) return std::move(*record);
    if (record.error().code == Code::NotFound) return std::unexpected(wire::IpcErrorDto::not_found());
    auto again = recheck_listed_row(runtime, workspace_id, record.error());
    if (!again) return std::unexpected(std::move(again.error()));
    if (!*again) return std::unexpected(wire::IpcErrorDto::not_found());
    return std::move(**again);
}

}  // namespace tavrins::app::workspace
