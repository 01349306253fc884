/*
 * Reads and writes the workspaces table, and builds a WorkspaceRecord from a row only after its
 * JSON payload has passed canonicalize_managed_path. The row's state decides how strict that check
 * is: an active workspace's managed path must resolve on disk, while any other may have lost its
 * tree. Removal starts from the ordinary load and falls back to the looser check when the tree is
 * gone. A checkpoint change reads, checks and rewrites the payload, and update_workspace_payload
 * runs those steps in one transaction. Failures of the database travel as StoreError, or wrapped
 * in WorkspaceRowError where a row can also be refused for its content.
 */
#include "tavrins/store/workspace_rows.hpp"

#include <system_error>

#include <fmt/format.h>

namespace tavrins::store {

namespace {

using Code = WorkspaceRowError::Code;

std::unexpected<WorkspaceRowError> store_failure(StoreError error) {
    return std::unexpected(WorkspaceRowError::database(std::move(error)));
}

std::unexpected<WorkspaceRowError> failure(Code code) { return std::unexpected(WorkspaceRowError::of(code)); }

}  // namespace

// The match is exact, so "Active" or an empty state counts as not active and gets the looser check
// of its managed path.
bool is_active_state(std::string_view state) { return state == "active"; }

namespace {

// The columns parse_workspace_row reads, in this order.
constexpr std::string_view kRowColumns = "workspace_id, display_name, state, payload_json";

// The text in rest goes into the SQL as it stands, so callers pass fixed clauses and bind values
// through placeholders such as ?1.
std::string select_rows(std::string_view rest) {
    return fmt::format("SELECT {} FROM workspaces {}", kRowColumns, rest);
}

// A list passes one StoreRoot for all its rows.
std::expected<WorkspaceRecord, WorkspaceRowError> parse_workspace_row(const Row& row, StoreRoot& store_root) {
    auto workspace_id = row.text(0);
    if (!workspace_id) return store_failure(workspace_id.error());
    // The state has to be read before the payload, because it decides whether a missing tree is
    // refused.
    auto state = row.text(2);
    if (!state) return store_failure(state.error());
    auto payload_json = row.text(3);
    if (!payload_json) return store_failure(payload_json.error());
    auto payload = canonicalize_managed_path(*payload_json, store_root, is_active_state(*state));
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto display_name = row.text(1);
    if (!display_name) return store_failure(display_name.error());
    // Dereferencing current_checkpoint_id is sound here: canonicalize_managed_path fills a missing
    // or blank one from the initial checkpoint before it returns a payload.
    return WorkspaceRecord{std::move(*workspace_id),
                           std::move(*display_name),
                           std::move(*state),
                           std::filesystem::path(payload->managed_path),
                           std::move(payload->initial_checkpoint_id),
                           std::move(*payload->current_checkpoint_id),
                           payload->source_mode};
}

}  // namespace

std::expected<WorkspaceRecord, WorkspaceRowError> load_workspace_row(const Database& database,
                                                                     const std::filesystem::path& store_root,
                                                                     std::string_view workspace_id) {
    auto row = database.fetch_optional(select_rows("WHERE workspace_id = ?1"), {std::string(workspace_id)});
    if (!row) return store_failure(row.error());
    // The outer layer holds a failed query and the inner one an absent row, so an unknown id
    // becomes NotFound and not a database error.
    if (!*row) return failure(Code::NotFound);
    StoreRoot root(store_root);
    return parse_workspace_row(**row, root);
}

// Only a failed query fails the whole list. A row that is refused stays in it, carrying its own
// error beside its id, so one bad workspace does not hide the others.
std::expected<std::vector<ListedWorkspaceRow>, StoreError> list_workspace_rows(
    const Database& database, const std::filesystem::path& store_root) {
    auto rows = database.fetch_all(select_rows("ORDER BY workspace_id"));
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<ListedWorkspaceRow> listed;
    listed.reserve(rows->size());
    // StoreRoot remembers the outcome of opening the root, so that is done at most once however
    // many rows follow.
    StoreRoot root(store_root);
    for (const auto& row : *rows) listed.push_back({row.text(0).value_or(""), parse_workspace_row(row, root)});
    return listed;
}

std::expected<std::vector<std::string>, StoreError> list_workspace_ids(const Database& database) {
    auto rows = database.fetch_all("SELECT workspace_id FROM workspaces ORDER BY workspace_id");
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<std::string> ids;
    ids.reserve(rows->size());
    for (const auto& row : *rows) {
        // A row whose id cannot be read as text is left out, so the result may be shorter than the
        // row count reserved above.
        if (auto id = row.text(0)) ids.push_back(std::move(*id));
    }
    return ids;
}

// The payload is stored as given; its checks run when the row is read back. SQLite keeps 'now'
// fixed within one statement, so created_at and updated_at start out equal, in UTC and whole
// seconds.
std::expected<void, StoreError> insert_workspace_row(const Database& database, const NewWorkspaceRow& row) {
    auto inserted = database.execute(
        "INSERT INTO workspaces (workspace_id, display_name, state, created_at, updated_at, schema_version, "
        "payload_json) VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%SZ','now'), "
        "strftime('%Y-%m-%dT%H:%M:%SZ','now'), ?4, ?5)",
        {row.workspace_id, row.display_name, row.state, row.schema_version, row.payload_json});
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    return {};
}

std::expected<std::optional<std::string>, StoreError> load_workspace_state(const Database& database,
                                                                           std::string_view workspace_id) {
    auto row =
        database.fetch_optional("SELECT state FROM workspaces WHERE workspace_id = ?1", {std::string(workspace_id)});
    if (!row) return std::unexpected(std::move(row.error()));
    // No value means there is no such row; a row whose state cannot be read as text gives an empty
    // string instead.
    if (!*row) return std::nullopt;
    return (*row)->text(0).value_or("");
}

std::expected<void, WorkspaceRowError> delete_workspace_row(const Database& database, std::string_view workspace_id) {
    auto deleted = database.execute("DELETE FROM workspaces WHERE workspace_id = ?1", {std::string(workspace_id)});
    if (!deleted) return store_failure(deleted.error());
    if (*deleted == 0) return failure(Code::NotFound);
    return {};
}

// Compares and sets in a single statement, so no other writer can slip in between the test and the
// change. False means that no row matched: either the id is unknown or its state was not the
// expected one.
std::expected<bool, StoreError> set_workspace_state_if(const Database& database, std::string_view workspace_id,
                                                       std::string_view expected, std::string_view next) {
    auto moved = database.execute(
        "UPDATE workspaces SET state = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
        "WHERE workspace_id = ?2 AND state = ?3",
        {std::string(next), std::string(workspace_id), std::string(expected)});
    if (!moved) return std::unexpected(std::move(moved.error()));
    return *moved > 0;
}

// Lets a workspace be removed after its tree has vanished. An active row without its tree is
// refused by the ordinary load; here it is checked again as if not active, which accepts a missing
// path that lies inside the root as written. Every failure on the way returns the first refusal,
// not the later one.
std::expected<WorkspaceRecord, WorkspaceRowError> load_workspace_row_for_removal(
    const Database& database, const std::filesystem::path& store_root, std::string_view workspace_id) {
    auto record = load_workspace_row(database, store_root, workspace_id);
    if (record || record.error().code == Code::NotFound) return record;
    auto row =
        database.fetch_optional("SELECT display_name, state, payload_json FROM workspaces WHERE workspace_id = ?1",
                                {std::string(workspace_id)});
    if (!row || !*row) return record;
    auto display_name = (*row)->text(0);
    auto state = (*row)->text(1);
    auto payload_json = (*row)->text(2);
    if (!display_name || !state || !payload_json) return record;
    auto payload = canonicalize_managed_path(*payload_json, store_root, false);
    if (!payload) return record;
    const std::filesystem::path managed(payload->managed_path);
    std::error_code ec;
    // A copy that is there must pass every check: the first refusal stands.
    if (std::filesystem::exists(std::filesystem::symlink_status(managed, ec))) return record;
    return WorkspaceRecord{std::string(workspace_id),
                           std::move(*display_name),
                           std::move(*state),
                           managed,
                           std::move(payload->initial_checkpoint_id),
                           std::move(*payload->current_checkpoint_id),
                           payload->source_mode};
}

std::expected<void, WorkspaceRowError> update_workspace_payload_in(Connection& c,
                                                                   const std::filesystem::path& store_root,
                                                                   const WorkspaceRecord& record,
                                                                   std::string_view checkpoint_id) {
    auto row = c.fetch_one("SELECT payload_json FROM workspaces WHERE workspace_id = ?1", {record.workspace_id});
    if (!row) return store_failure(row.error());
    auto stored = row->text(0);
    if (!stored) return store_failure(stored.error());
    // The strictness follows the state in the caller's record, not the state now in the row.
    auto payload = canonicalize_managed_path(*stored, store_root, is_active_state(record.state));
    if (!payload) return std::unexpected(std::move(payload.error()));
    // Set after the check, so it replaces the default that the check may have filled in; the
    // payload is then written back whole.
    payload->current_checkpoint_id = std::string(checkpoint_id);
    auto changed = c.execute(
        "UPDATE workspaces SET payload_json = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
        "WHERE workspace_id = ?2",
        {serialize_workspace_payload(*payload), record.workspace_id});
    if (!changed) return store_failure(changed.error());
    if (*changed == 0) return failure(Code::NotFound);
    return {};
}

std::expected<void, WorkspaceRowError> update_workspace_payload(const Database& database,
                                                                const std::filesystem::path& store_root,
                                                                const WorkspaceRecord& record,
                                                                std::string_view checkpoint_id) {
    // An error returned by the work rolls the transaction back, so the payload read and the one
    // written belong together.
    return database.transaction(
        [&](Connection& c) { return update_workspace_payload_in(c, store_root, record, checkpoint_id); });
}

// Gives the folder that holds the managed one: both "/a/b" and "/a/b/" give "/a", while "/" has
// nothing below its root and is refused.
std::expected<std::filesystem::path, WorkspaceRowError> managed_workspace_root(
    const std::filesystem::path& managed_path) {
    if (!managed_path.has_relative_path()) return failure(Code::ManagedSourceWithoutParent);
    // "/a/b/" names the same folder as "/a/b".
    const auto named = managed_path.has_filename() ? managed_path : managed_path.parent_path();
    return named.parent_path();
}

}  // namespace tavrins::store
