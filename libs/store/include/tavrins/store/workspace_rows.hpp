// `workspaces` rows as validated records, on a database and a canonical store
// root: every statement on that table.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/store/database.hpp"
#include "tavrins/store/error.hpp"
#include "tavrins/store/workspace_payload.hpp"

namespace tavrins::store {

// A transaction over workspace rows fails with the row error; the database's own
// failure is a database failure of the row.
template <>
struct DatabaseFailure<WorkspaceRowError> {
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

// Reads the row afresh; no row is `NotFound`, a database failure `Store`.
[[nodiscard]] std::expected<WorkspaceRecord, WorkspaceRowError> load_workspace_row(
    const Database& database, const std::filesystem::path& store_root, std::string_view workspace_id);

// The row as load_workspace_row reads it, but one whose managed copy is gone
// reads too, with the checks of a row that is not active, whatever its
// state: so that a workspace whose copy was removed by hand can still be
// removed. A row whose copy is there, or that does not read even so, fails
// as load_workspace_row fails.
[[nodiscard]] std::expected<WorkspaceRecord, WorkspaceRowError> load_workspace_row_for_removal(
    const Database& database, const std::filesystem::path& store_root, std::string_view workspace_id);

// One row of a list: its id, and the row read as load_workspace_row reads it.
struct ListedWorkspaceRow {
    std::string workspace_id;  // "" when the id does not read as text
    std::expected<WorkspaceRecord, WorkspaceRowError> record;
};

// Every row in the order of the ids, each read as load_workspace_row reads
// it. A row that fails its checks keeps its error beside the others, so that
// the caller decides what one row's failure means for its list; only a
// failure of the database fails the whole list.
[[nodiscard]] std::expected<std::vector<ListedWorkspaceRow>, StoreError> list_workspace_rows(
    const Database& database, const std::filesystem::path& store_root);

// The ids of every row, in order, read without the rest of the row; an id
// that does not read as text is passed over.
[[nodiscard]] std::expected<std::vector<std::string>, StoreError> list_workspace_ids(const Database& database);

// A new row as creation writes it; `created_at` and `updated_at` are the
// store's time.
struct NewWorkspaceRow {
    std::string workspace_id;
    std::string display_name;
    std::string state;
    std::int64_t schema_version = 0;
    std::string payload_json;
};

// Fails with the store's error when a row has the id already.
[[nodiscard]] std::expected<void, StoreError> insert_workspace_row(const Database& database,
                                                                   const NewWorkspaceRow& row);

// The row's state as stored, without any check of the rest of the row; a
// state that is not text reads as ""; nothing when there is no row.
[[nodiscard]] std::expected<std::optional<std::string>, StoreError> load_workspace_state(const Database& database,
                                                                                         std::string_view workspace_id);

// Deletes the row (the store's cascades take the workspace's other rows with
// it). No row: `NotFound`.
[[nodiscard]] std::expected<void, WorkspaceRowError> delete_workspace_row(const Database& database,
                                                                          std::string_view workspace_id);

// Moves the row from `expected` to `next` in one statement, so that of two
// racing callers exactly one wins, and rewrites its `updated_at`. False when
// no row has the id in state `expected`.
[[nodiscard]] std::expected<bool, StoreError> set_workspace_state_if(const Database& database,
                                                                     std::string_view workspace_id,
                                                                     std::string_view expected, std::string_view next);

// Moves the stored current checkpoint of `record.workspace_id`, keeping every
// other key of the payload as stored. The read and the write share one
// transaction, so a concurrent rewrite of the same row cannot be lost. A
// row missing at the read is a database failure (`RowNotFound`), one gone
// before the write is `NotFound`.
[[nodiscard]] std::expected<void, WorkspaceRowError> update_workspace_payload(const Database& database,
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
