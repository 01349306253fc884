/*
 * Each call here goes to the store with the runtime's `store_database` and turns a store error
 * into the wire error the commands return. Reading and deleting are one store call each. The
 * conditional move adds a second read when nothing moved, to choose between two refusals.
 */
#include "workspace/row_state.hpp"

#include "runtime/ipc_error/store.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/store/workspace_rows.hpp"

namespace tavrins::app::workspace {

using wire::IpcErrorDto;

wire::CommandResult<std::optional<std::string>> stored_workspace_state(const runtime::AppRuntime& runtime,
                                                                       std::string_view workspace_id) {
    auto state = store::load_workspace_state(runtime.store_database, workspace_id);
    if (!state) return std::unexpected(runtime::into_ipc_error(state.error()));
    // An empty optional is returned as a success, so callers must test for a row that is not
    // there.
    return std::move(*state);
}

wire::CommandResult<void> delete_workspace_row(const runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto deleted = store::delete_workspace_row(runtime.store_database, workspace_id);
    if (!deleted) return std::unexpected(runtime::into_ipc_error(deleted.error()));
    return {};
}

wire::CommandResult<void> set_workspace_state_if(const runtime::AppRuntime& runtime, std::string_view workspace_id,
                                                 std::string_view expected, std::string_view next) {
    auto moved = store::set_workspace_state_if(runtime.store_database, workspace_id, expected, next);
    if (!moved) return std::unexpected(runtime::into_ipc_error(moved.error()));
    if (*moved) return {};
    // The re-read only tells a vanished row from one in another state.
    auto row = runtime::load_workspace_row(runtime, workspace_id);
    // Whatever error the load gives, not only a vanished row, is returned here in place of
    // `conflict`.
    if (!row) return std::unexpected(std::move(row.error()));
    return std::unexpected(IpcErrorDto::conflict());
}

}  // namespace tavrins::app::workspace
