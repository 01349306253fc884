#include "ipc/workspace.hpp"

#include "workspace/create.hpp"
#include "workspace/paths.hpp"

namespace tavrins::ipc {

using wire::IpcErrorDto;

namespace {

constexpr std::string_view kListChanged = "workspace_list_changed";
constexpr std::string_view kCreatedDetail = "Workspace created";

// Announces the new workspace and answers with it; only ever after success.
CommandResult<WorkspaceCreateResp> created(const AppHandle& app,
                                           std::expected<runtime::WorkspaceRecord, IpcErrorDto> record) {
    if (!record) return std::unexpected(std::move(record.error()));
    emit_runtime_event(app, kListChanged, record->workspace_id, std::nullopt, kCreatedDetail);
    return WorkspaceCreateResp{workspace_record_to_dto(std::move(*record)), wire::UiStateDto::Success};
}

}  // namespace

WorkspaceDto workspace_record_to_dto(runtime::WorkspaceRecord record) {
    return WorkspaceDto{std::move(record.workspace_id), std::move(record.display_name), std::move(record.state),
                        workspace::path_text(record.managed_path), std::move(record.initial_checkpoint_id),
                        record.source_mode};
}

CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime) {
    auto rows = runtime.store_pool.fetch_all(
        "SELECT workspace_id, display_name, state, payload_json FROM workspaces ORDER BY workspace_id");
    if (!rows) return std::unexpected(IpcErrorDto::internal(wire::fmt_store_error(rows.error().text())));
    WorkspaceListResp out;
    out.workspaces.reserve(rows->size());
    for (const auto& row : *rows) {
        auto record = store::parse_workspace_row(row, runtime.store_root);
        if (!record) return std::unexpected(std::move(record.error()));
        out.workspaces.push_back(workspace_record_to_dto(std::move(*record)));
    }
    return out;
}

CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req) {
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (record) return WorkspaceGetResp{workspace_record_to_dto(std::move(*record)), wire::UiStateDto::Success};
    if (record.error().kind == IpcErrorDto::Kind::NotFound) return WorkspaceGetResp{std::nullopt, wire::UiStateDto::Idle};
    return std::unexpected(std::move(record.error()));
}

CommandResult<WorkspaceCreateResp> workspace_create(const AppHandle& app, runtime::AppRuntime& runtime,
                                                    WorkspaceCreateReq req) {
    const bool in_place = req.source_mode == WorkspaceSourceModeDto::ReferenceInPlace;
    return created(app, workspace::create_managed_workspace(
                            runtime, workspace::NewManagedWorkspace{std::move(req.workspace_id),
                                                                    std::move(req.display_name), req.source_path,
                                                                    req.source_path, in_place}));
}

CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                WorkspaceCreateQuickStartReq req) {
    return created(app, workspace::create_quick_start_workspace(
                            runtime, workspace::NewQuickStart{std::move(req.workspace_id), std::move(req.display_name),
                                                              req.parent_path, req.template_}));
}

std::vector<CommandBinding> workspace_commands() {
    return {
        bind<&workspace_list>("workspace_list"),
        bind<&workspace_get>("workspace_get"),
        bind<&workspace_create>("workspace_create"),
        bind<&workspace_create_quick_start>("workspace_create_quick_start"),
    };
}

}  // namespace tavrins::ipc
