// The workspace commands: list, get, create from a folder, quick start from
// a built-in starter, the file tree and preview, reveal and open, and the
// archive lifecycle. Their records are the workspace's own
// (workspace/records.hpp, workspace/lifecycle.hpp).
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "runtime/workspace_rows.hpp"
#include "workspace/file_preview.hpp"
#include "workspace/lifecycle.hpp"
#include "workspace/records.hpp"

namespace tavrins::workspace {

ipc::CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime);
ipc::CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req);
ipc::CommandResult<WorkspaceCreateResp> workspace_create(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                         WorkspaceCreateReq req);
ipc::CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const ipc::AppHandle& app,
                                                                     runtime::AppRuntime& runtime,
                                                                     WorkspaceCreateQuickStartReq req);

ipc::CommandResult<WorkspaceFileTreeResp> workspace_file_tree(runtime::AppRuntime& runtime, WorkspaceFileTreeReq req);
ipc::CommandResult<workspace::WorkspaceReadFileResp> workspace_read_file(runtime::AppRuntime& runtime,
                                                                         WorkspaceReadFileReq req);
ipc::CommandResult<wire::EmptyResp> workspace_reveal_path(runtime::AppRuntime& runtime, WorkspaceRevealPathReq req);
ipc::CommandResult<wire::EmptyResp> workspace_open_external(runtime::AppRuntime& runtime, WorkspaceOpenExternalReq req);
ipc::CommandResult<workspace::WorkspaceArchiveResp> workspace_archive(const ipc::AppHandle& app,
                                                                      runtime::AppRuntime& runtime,
                                                                      workspace::WorkspaceArchiveReq req);
ipc::CommandResult<workspace::WorkspaceReclaimResp> workspace_reclaim(const ipc::AppHandle& app,
                                                                      runtime::AppRuntime& runtime,
                                                                      workspace::WorkspaceReclaimReq req);
ipc::CommandResult<workspace::WorkspaceDeletePermanentlyResp> workspace_delete_permanently(
    const ipc::AppHandle& app, runtime::AppRuntime& runtime, workspace::WorkspaceDeletePermanentlyReq req);
ipc::CommandResult<wire::EmptyResp> workspace_recover(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                      workspace::WorkspaceRecoverReq req);
ipc::CommandResult<workspace::WorkspaceListArchivesResp> workspace_list_archives(
    runtime::AppRuntime& runtime, workspace::WorkspaceListArchivesReq req);

std::vector<ipc::CommandBinding> workspace_commands();

}  // namespace tavrins::workspace
