// The workspace commands: list, the folders no row names, get, create from a folder, quick start from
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

namespace tavrins::app::workspace {

wire::CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime);
// The finding of the start; a check that failed then fails the call with its error.
wire::CommandResult<WorkspaceFoldersWithoutRowsResp> workspace_folders_without_rows(runtime::AppRuntime& runtime);
// An unknown id succeeds with an empty workspace, so callers must look at the answer and not only
// at whether the call failed.
wire::CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req);
// Takes the AppHandle because a success emits the list event; the handlers without one have no
// handle to emit it through.
wire::CommandResult<WorkspaceCreateResp> workspace_create(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                          WorkspaceCreateReq req);
wire::CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const ipc::AppHandle& app,
                                                                      runtime::AppRuntime& runtime,
                                                                      WorkspaceCreateQuickStartReq req);

// Absent bounds fall back to defaults and large ones are lowered without an error, so the tree may
// be shallower than asked; a bound of 0 is forbidden.
wire::CommandResult<WorkspaceFileTreeResp> workspace_file_tree(runtime::AppRuntime& runtime, WorkspaceFileTreeReq req);
wire::CommandResult<workspace::WorkspaceReadFileResp> workspace_read_file(runtime::AppRuntime& runtime,
                                                                          WorkspaceReadFileReq req);
// Accepts folders and regular files; other targets are not_found.
wire::CommandResult<wire::EmptyResp> workspace_reveal_path(runtime::AppRuntime& runtime, WorkspaceRevealPathReq req);
// Opens the workspace's whole folder, not a path inside it. The folder is checked before the app,
// so a missing folder is reported even when the app is unknown too.
wire::CommandResult<wire::EmptyResp> workspace_open_external(runtime::AppRuntime& runtime,
                                                             WorkspaceOpenExternalReq req);
// The event follows a successful archive and carries the id from the request.
wire::CommandResult<workspace::WorkspaceArchiveResp> workspace_archive(const ipc::AppHandle& app,
                                                                       runtime::AppRuntime& runtime,
                                                                       workspace::WorkspaceArchiveReq req);
wire::CommandResult<workspace::WorkspaceReclaimResp> workspace_reclaim(const ipc::AppHandle& app,
                                                                       runtime::AppRuntime& runtime,
                                                                       workspace::WorkspaceReclaimReq req);
wire::CommandResult<workspace::WorkspaceDeletePermanentlyResp> workspace_delete_permanently(
    const ipc::AppHandle& app, runtime::AppRuntime& runtime, workspace::WorkspaceDeletePermanentlyReq req);
// Success carries no data, so a caller that needs the recovered workspace has to ask for it, for
// instance with workspace_get.
wire::CommandResult<wire::EmptyResp> workspace_recover(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                       workspace::WorkspaceRecoverReq req);
// Hands on the result for the requested id unchanged and emits no event.
wire::CommandResult<workspace::WorkspaceListArchivesResp> workspace_list_archives(
    runtime::AppRuntime& runtime, workspace::WorkspaceListArchivesReq req);

// Builds a new vector on each call, so the caller owns the bindings. A command declared above also
// needs its entry there to be bound under a name.
std::vector<ipc::CommandBinding> workspace_commands();

}  // namespace tavrins::app::workspace
