#include "tavrins/store/workspace_rows.hpp"

namespace tavrins::store {

namespace {

using wire::IpcErrorDto;

IpcErrorDto store_failure(const StoreError& e) { return IpcErrorDto::internal(wire::fmt_store_error(e.text())); }

}  // namespace

bool is_active_state(std::string_view state) { return state == "active"; }

std::expected<WorkspaceRecord, IpcErrorDto> parse_workspace_row(const Row& row, const std::filesystem::path& store_root) {
    auto workspace_id = row.text(0);
    if (!workspace_id) return std::unexpected(store_failure(workspace_id.error()));
    auto state = row.text(2);
    if (!state) return std::unexpected(store_failure(state.error()));
    auto payload_json = row.text(3);
    if (!payload_json) return std::unexpected(store_failure(payload_json.error()));
    auto payload = canonicalize_managed_path(*payload_json, store_root, is_active_state(*state));
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto display_name = row.text(1);
    if (!display_name) return std::unexpected(store_failure(display_name.error()));
    return WorkspaceRecord{std::move(*workspace_id),
                           std::move(*display_name),
                           std::move(*state),
                           std::filesystem::path(payload->managed_path),
                           std::move(payload->initial_checkpoint_id),
                           std::move(*payload->current_checkpoint_id),
                           payload->source_mode};
}

std::expected<WorkspaceRecord, IpcErrorDto> load_workspace_row(const Pool& pool, const std::filesystem::path& store_root,
                                                               std::string_view workspace_id) {
    auto row = pool.fetch_optional(
        "SELECT workspace_id, display_name, state, payload_json FROM workspaces WHERE workspace_id = ?1",
        {std::string(workspace_id)});
    if (!row) return std::unexpected(store_failure(row.error()));
    if (!*row) return std::unexpected(IpcErrorDto::not_found());
    return parse_workspace_row(**row, store_root);
}

std::expected<void, IpcErrorDto> update_workspace_payload_in(Connection& c, const std::filesystem::path& store_root,
                                                             const WorkspaceRecord& record,
                                                             std::string_view checkpoint_id) {
    auto row = c.fetch_one("SELECT payload_json FROM workspaces WHERE workspace_id = ?1", {record.workspace_id});
    if (!row) return std::unexpected(store_failure(row.error()));
    auto stored = row->text(0);
    if (!stored) return std::unexpected(store_failure(stored.error()));
    auto payload = canonicalize_managed_path(*stored, store_root, is_active_state(record.state));
    if (!payload) return std::unexpected(std::move(payload.error()));
    payload->current_checkpoint_id = std::string(checkpoint_id);
    auto changed = c.execute(
        "UPDATE workspaces SET payload_json = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') "
        "WHERE workspace_id = ?2",
        {serialize_workspace_payload(*payload), record.workspace_id});
    if (!changed) return std::unexpected(store_failure(changed.error()));
    if (*changed == 0) return std::unexpected(IpcErrorDto::not_found());
    return {};
}

std::expected<void, IpcErrorDto> update_workspace_payload(const Pool& pool, const std::filesystem::path& store_root,
                                                          const WorkspaceRecord& record,
                                                          std::string_view checkpoint_id) {
    auto updated = pool.transaction(
        [&](Connection& c) { return update_workspace_payload_in(c, store_root, record, checkpoint_id); });
    if (!updated) return std::unexpected(store_failure(updated.error()));
    return *updated;
}

std::expected<std::filesystem::path, IpcErrorDto> managed_workspace_root(const std::filesystem::path& managed_path) {
    if (!managed_path.has_relative_path())
        return std::unexpected(IpcErrorDto::internal("workspace managed source has no parent"));
    // "/a/b/" names the same folder as "/a/b".
    const auto named = managed_path.has_filename() ? managed_path : managed_path.parent_path();
    return named.parent_path();
}

}  // namespace tavrins::store
