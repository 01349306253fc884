// `workspaces` rows as validated records, on a pool and a canonical store root.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavrins/store/pool.hpp"
#include "tavrins/store/workspace_payload.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::store {

// A row with its checked payload. The payload's "source_path" stays in the
// stored text only.
struct WorkspaceRecord {
    std::string workspace_id;
    std::string display_name;
    std::string state;
    std::filesystem::path managed_path;  // exactly as stored
    std::string initial_checkpoint_id;
    std::string current_checkpoint_id;  // the initial one when none is stored
    WorkspaceSourceModeDto source_mode = WorkspaceSourceModeDto::CopyIn;

    bool operator==(const WorkspaceRecord&) const = default;
};

// Whether a state text means active: exactly "active", case included.
[[nodiscard]] bool is_active_state(std::string_view state);

// Maps a row of (workspace_id, display_name, state, payload_json).
[[nodiscard]] std::expected<WorkspaceRecord, wire::IpcErrorDto> parse_workspace_row(
    const Row& row, const std::filesystem::path& store_root);

// Reads the row afresh; no row is `notFound`, a database failure "store error: …".
[[nodiscard]] std::expected<WorkspaceRecord, wire::IpcErrorDto> load_workspace_row(
    const Pool& pool, const std::filesystem::path& store_root, std::string_view workspace_id);

// Moves the stored current checkpoint of `record.workspace_id`, keeping every
// other key of the payload as stored. The read and the write share one
// transaction, so a concurrent rewrite of the same row cannot be lost.
[[nodiscard]] std::expected<void, wire::IpcErrorDto> update_workspace_payload(const Pool& pool,
                                                                             const std::filesystem::path& store_root,
                                                                             const WorkspaceRecord& record,
                                                                             std::string_view checkpoint_id);

// The same step on a connection inside a transaction the caller owns, so
// that it commits together with the caller's other statements.
[[nodiscard]] std::expected<void, wire::IpcErrorDto> update_workspace_payload_in(Connection& connection,
                                                                                const std::filesystem::path& store_root,
                                                                                const WorkspaceRecord& record,
                                                                                std::string_view checkpoint_id);

// The folder that holds the workspace's versioning store: the managed path's parent.
[[nodiscard]] std::expected<std::filesystem::path, wire::IpcErrorDto> managed_workspace_root(
    const std::filesystem::path& managed_path);

}  // namespace tavrins::store
