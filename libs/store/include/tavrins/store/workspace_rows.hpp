// `workspaces` rows as validated records, on a pool and a canonical store root.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavrins/store/error.hpp"
#include "tavrins/store/pool.hpp"
#include "tavrins/store/workspace_payload.hpp"

namespace tavrins::store {

// A transaction over workspace rows fails with the row error; the pool's own
// failure is a database failure of the row.
template <>
struct PoolFailure<WorkspaceRowError> {
    static WorkspaceRowError from(StoreError error) { return WorkspaceRowError::database(std::move(error)); }
};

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

// Maps a row of (workspace_id, display_name, state, payload_json). A list
// passes one StoreRoot for all its rows.
[[nodiscard]] std::expected<WorkspaceRecord, WorkspaceRowError> parse_workspace_row(const Row& row,
                                                                                    StoreRoot& store_root);
[[nodiscard]] std::expected<WorkspaceRecord, WorkspaceRowError> parse_workspace_row(
    const Row& row, const std::filesystem::path& store_root);

// Reads the row afresh; no row is `NotFound`, a database failure `Store`.
[[nodiscard]] std::expected<WorkspaceRecord, WorkspaceRowError> load_workspace_row(
    const Pool& pool, const std::filesystem::path& store_root, std::string_view workspace_id);

// Moves the stored current checkpoint of `record.workspace_id`, keeping every
// other key of the payload as stored. The read and the write share one
// transaction, so a concurrent rewrite of the same row cannot be lost. A
// row missing at the read is a database failure (`RowNotFound`), one gone
// before the write is `NotFound`.
[[nodiscard]] std::expected<void, WorkspaceRowError> update_workspace_payload(const Pool& pool,
                                                                              const std::filesystem::path& store_root,
                                                                              const WorkspaceRecord& record,
                                                                              std::string_view checkpoint_id);

// The same step on a connection inside a transaction the caller owns, so
// that it commits together with the caller's other statements.
[[nodiscard]] std::expected<void, WorkspaceRowError> update_workspace_payload_in(
    Connection& connection, const std::filesystem::path& store_root, const WorkspaceRecord& record,
    std::string_view checkpoint_id);

// The folder that holds the workspace's versioning store: the managed path's parent.
[[nodiscard]] std::expected<std::filesystem::path, WorkspaceRowError> managed_workspace_root(
    const std::filesystem::path& managed_path);

}  // namespace tavrins::store
