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

namespace tavrins::ipc {

using runtime::WorkspaceSourceModeDto;
using workspace::WorkspaceCreateQuickStartReq;
using workspace::WorkspaceCreateReq;
using workspace::WorkspaceCreateResp;
using workspace::WorkspaceDto;
using workspace::WorkspaceFileTreeReq;
using workspace::WorkspaceFileTreeResp;
using workspace::WorkspaceGetReq;
using workspace::WorkspaceGetResp;
using workspace::WorkspaceListResp;
using workspace::WorkspaceOpenExternalReq;
using workspace::WorkspaceQuickStartTemplateDto;
using workspace::WorkspaceReadFileReq;
using workspace::WorkspaceRevealPathReq;

using workspace::workspace_record_to_dto;

// Needs no app handle, since reading the list announces nothing.
CommandResult<WorkspaceListResp> workspace_list(runtime::AppRuntime& runtime);
// An unknown id gives an answer without a workspace. The commands below that load the row return
// the same case as an error.
CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req);
// Takes the request by value because the id and the name are moved on into the new workspace.
CommandResult<WorkspaceCreateResp> workspace_create(const AppHandle& app, runtime::AppRuntime& runtime,
                                                    WorkspaceCreateReq req);
CommandResult<WorkspaceCreateResp> workspace_create_quick_start(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                WorkspaceCreateQuickStartReq req);

// Both bounds may be left out, which gives a depth of 4 and 96 entries. A bound of 0 is forbidden,
// and anything above 8 levels or 256 entries is cut to that.
CommandResult<WorkspaceFileTreeResp> workspace_file_tree(runtime::AppRuntime& runtime, WorkspaceFileTreeReq req);
CommandResult<workspace::WorkspaceReadFileResp> workspace_read_file(runtime::AppRuntime& runtime,
                                                                    WorkspaceReadFileReq req);
// The path is resolved from the workspace's managed folder and must lead to a folder or a regular
// file.
CommandResult<wire::EmptyResp> workspace_reveal_path(runtime::AppRuntime& runtime, WorkspaceRevealPathReq req);
// Opens the managed folder as a whole, not a file in it. The app's name is trimmed, and one that
// is not known is gateBlocked.
CommandResult<wire::EmptyResp> workspace_open_external(runtime::AppRuntime& runtime, WorkspaceOpenExternalReq req);
// This command and the next three take the app handle because each sends workspace_list_changed,
// and only after it has succeeded.
CommandResult<workspace::WorkspaceArchiveResp> workspace_archive(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                 workspace::WorkspaceArchiveReq req);
CommandResult<workspace::WorkspaceReclaimResp> workspace_reclaim(const AppHandle& app, runtime::AppRuntime& runtime,
                                                                 workspace::WorkspaceReclaimReq req);
CommandResult<workspace::WorkspaceDeletePermanentlyResp> workspace_delete_permanently(
    const AppHandle& app, runtime::AppRuntime& runtime, workspace::WorkspaceDeletePermanentlyReq req);
// Answers with an empty record, so a page that needs the recovered workspace has to ask for it.
CommandResult<wire::EmptyResp> workspace_recover(const AppHandle& app, runtime::AppRuntime& runtime,
                                                 workspace::WorkspaceRecoverReq req);
CommandResult<workspace::WorkspaceListArchivesResp> workspace_list_archives(runtime::AppRuntime& runtime,
                                                                            workspace::WorkspaceListArchivesReq req);

// Each command above is entered under its own function name.
std::vector<CommandBinding> workspace_commands();

}  // namespace tavrins::ipc
