#include "workspace/row_state.hpp"

#include "runtime/ipc_error.hpp"
#include "runtime/workspace_rows.hpp"

namespace tavrins::workspace {

using wire::IpcErrorDto;

std::expected<std::optional<std::string>, IpcErrorDto> stored_workspace_state(const runtime::AppRuntime& runtime,
                                                                              std::string_view workspace_id) {
    auto row = runtime.store_pool.fetch_optional("SELECT state FROM workspaces WHERE workspace_id = ?1",
                                                 {std::string(workspace_id)});
    if (!row) return std::unexpected(runtime::into_ipc_error(row.error()));
    if (!*row) return std::nullopt;
    return (*row)->text(0).value_or("");
}

std::expected<void, IpcErrorDto> delete_workspace_row(const runtime::AppRuntime& runtime,
                                                      std::string_view workspace_id) {
    auto deleted =
        runtime.store_pool.execute("DELETE FROM workspaces WHERE workspace_id = ?1", {std::string(workspace_id)});
    if (!deleted) return std::unexpected(runtime::into_ipc_error(deleted.error()));
    if (*deleted == 0) return std::unexpected(IpcErrorDto::not_found());
    return {};
}

std::expected<void, IpcErrorDto> set_workspace_state_if(const runtime::AppRuntime& runtime,
                                                        std::string_view workspace_id, std::string_view expected,
                                                        std::string_view next) {
    auto moved = runtime.store_pool.execute(
        "UPDATE workspaces SET state = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
        "WHERE workspace_id = ?2 AND state = ?3",
        {std::string(next), std::string(workspace_id), std::string(expected)});
    if (!moved) return std::unexpected(runtime::into_ipc_error(moved.error()));
    if (*moved > 0) return {};
    // The re-read only tells a vanished row from one in another state.
    auto row = runtime::load_workspace_row(runtime, workspace_id);
    if (!row) return std::unexpected(std::move(row.error()));
    return std::unexpected(IpcErrorDto::conflict());
}

}  // namespace tavrins::workspace
