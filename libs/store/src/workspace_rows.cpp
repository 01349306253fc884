#include "tavrins/store/workspace_rows.hpp"

namespace tavrins::store {

namespace {

using Code = WorkspaceRowError::Code;

std::unexpected<WorkspaceRowError> database(StoreError error) {
    return std::unexpected(WorkspaceRowError::database(std::move(error)));
}

std::unexpected<WorkspaceRowError> failure(Code code) { return std::unexpected(WorkspaceRowError::of(code)); }

}  // namespace

bool is_active_state(std::string_view state) { return state == "active"; }

std::expected<WorkspaceRecord, WorkspaceRowError> parse_workspace_row(const Row& row,
                                                                      const std::filesystem::path& store_root) {
    StoreRoot root(store_root);
    return parse_workspace_row(row, root);
}

std::expected<WorkspaceRecord, WorkspaceRowError> parse_workspace_row(const Row& row, StoreRoot& store_root) {
    auto workspace_id = row.text(0);
    if (!workspace_id) return database(workspace_id.error());
    auto state = row.text(2);
    if (!state) return database(state.error());
    auto payload_json = row.text(3);
    if (!payload_json) return database(payload_json.error());
    auto payload = canonicalize_managed_path(*payload_json, store_root, is_active_state(*state));
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto display_name = row.text(1);
    if (!display_name) return database(display_name.error());
    return WorkspaceRecord{std::move(*workspace_id),
                           std::move(*display_name),
                           std::move(*state),
                           std::filesystem::path(payload->managed_path),
                           std::move(payload->initial_checkpoint_id),
                           std::move(*payload->current_checkpoint_id),
                           payload->source_mode};
}

std::expected<WorkspaceRecord, WorkspaceRowError> load_workspace_row(const Pool& pool,
                                                                     const std::filesystem::path& store_root,
                                                                     std::string_view workspace_id) {
    auto row = pool.fetch_optional(
        "SELECT workspace_id, display_name, state, payload_json FROM workspaces WHERE workspace_id = ?1",
        {std::string(workspace_id)});
    if (!row) return database(row.error());
    if (!*row) return failure(Code::NotFound);
    return parse_workspace_row(**row, store_root);
}

std::expected<void, WorkspaceRowError> update_workspace_payload_in(Connection& c,
                                                                   const std::filesystem::path& store_root,
                                                                   const WorkspaceRecord& record,
                                                                   std::string_view checkpoint_id) {
    auto row = c.fetch_one("SELECT payload_json FROM workspaces WHERE workspace_id = ?1", {record.workspace_id});
    if (!row) return database(row.error());
    auto stored = row->text(0);
    if (!stored) return database(stored.error());
    auto payload = canonicalize_managed_path(*stored, store_root, is_active_state(record.state));
    if (!payload) return std::unexpected(std::move(payload.error()));
    payload->current_checkpoint_id = std::string(checkpoint_id);
    auto changed = c.execute(
        "UPDATE workspaces SET payload_json = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
        "WHERE workspace_id = ?2",
        {serialize_workspace_payload(*payload), record.workspace_id});
    if (!changed) return database(changed.error());
    if (*changed == 0) return failure(Code::NotFound);
    return {};
}

std::expected<void, WorkspaceRowError> update_workspace_payload(const Pool& pool,
                                                                const std::filesystem::path& store_root,
                                                                const WorkspaceRecord& record,
                                                                std::string_view checkpoint_id) {
    return pool.transaction(
        [&](Connection& c) { return update_workspace_payload_in(c, store_root, record, checkpoint_id); });
}

std::expected<std::filesystem::path, WorkspaceRowError> managed_workspace_root(
    const std::filesystem::path& managed_path) {
    if (!managed_path.has_relative_path()) return failure(Code::ManagedSourceWithoutParent);
    // "/a/b/" names the same folder as "/a/b".
    const auto named = managed_path.has_filename() ? managed_path : managed_path.parent_path();
    return named.parent_path();
}

}  // namespace tavrins::store
