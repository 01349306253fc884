// Taking a workspace out of the active list and bringing it back: archive,
// reclaim, permanent delete, recover, and the list of its archives.
//
// Every change runs under the workspace's apply lock, so none of them can
// race an apply, restore or save point; each moves the row's state by
// compare-and-set, and each asks the removal gate before its first change.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"
#include "workspace/removal.hpp"

namespace tavrins::app::workspace {

inline constexpr std::size_t kArchiveLabelBytes = 120;

// The gate's probe: source mode, and what the managed copy's repository
// holds that exists nowhere else, read through the git library so that
// nothing in the copy can make a program run. Never fails; a repository
// that cannot be read counts as holding nothing.
[[nodiscard]] WorkspaceRemovalFacts check_local_only_work(const runtime::WorkspaceRecord& record);

// The display name when it is a valid archive label; else one derived from
// it (trimmed, "/", "\" and controls as "-", cut to 120 bytes on a character
// boundary), else the workspace id.
[[nodiscard]] std::string default_archive_label(std::string_view display_name, std::string_view workspace_id);

[[nodiscard]] wire::CommandResult<WorkspaceArchiveResp> archive_workspace(runtime::AppRuntime& runtime,
                                                                          const WorkspaceArchiveReq& req);
[[nodiscard]] wire::CommandResult<WorkspaceReclaimResp> reclaim_workspace(runtime::AppRuntime& runtime,
                                                                          const WorkspaceReclaimReq& req);
[[nodiscard]] wire::CommandResult<WorkspaceDeletePermanentlyResp> delete_workspace_permanently(
    runtime::AppRuntime& runtime, std::string_view workspace_id);
// At start-up: finishes what removals cut short by a crash left behind.
// A reclaim or a permanent delete sets the folder it removes aside first
// (platform::SetAsideFolder), so what it leaves is a set-aside folder in the
// store's "workspaces" folder or in a workspace's own folder; each is
// removed, and so are the ".reclaim-*" copies that earlier versions set
// aside. A delete that was cut before its row went loses the row too, when
// no folder of that id has been made since. Links are never followed;
// failures are passed over.
void sweep_interrupted_removals(const runtime::AppRuntime& runtime);

[[nodiscard]] wire::CommandResult<void> recover_workspace(runtime::AppRuntime& runtime, std::string_view workspace_id);
[[nodiscard]] wire::CommandResult<WorkspaceListArchivesResp> list_archives(const runtime::AppRuntime& runtime,
                                                                           std::string_view workspace_id);

}  // namespace tavrins::app::workspace
