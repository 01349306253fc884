// The claim on <store root>/workspaces/<id> while a workspace is being made.
//
// Creation makes the folder under a private draft name, holds it locked
// (platform/locked_folder.hpp) with an empty marker ".tavrins-claim" in it, and
// only then renames it to <id>, never over anything. The marker goes once the
// row is written, and the lock with it. So a folder under an id that holds a
// marker and whose lock nobody holds was left by a creation that died (a
// crash, a kill) before it finished: the next creation of that id, and the
// sweep at start-up, remove it. A live creation, in this or another process,
// always holds its lock, so it is never taken for a dead one.
#pragma once

#include <expected>
#include <filesystem>

#include "runtime/app_runtime.hpp"
#include "tavrins/platform/locked_folder.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

// A claimed workspace folder. Dropped without finish(), it is removed with
// everything in it: a failed creation leaves nothing of its own behind.
class WorkspaceClaim {
public:
    explicit WorkspaceClaim(platform::LockedFolder folder) : folder_(std::move(folder)) {}

    [[nodiscard]] const std::filesystem::path& root() const { return folder_.path(); }

    // Removes the marker once the row exists; the folder is then the workspace's.
    void finish();

private:
    platform::LockedFolder folder_;
};

// Claims `root` (whose parent must exist). A folder already there is
// `conflict`, unless it is a dead creation's, which is removed first.
[[nodiscard]] wire::CommandResult<WorkspaceClaim> claim_workspace_root(const std::filesystem::path& root);

// At start-up: removes every folder in the store's "workspaces" folder that a
// dead creation left without a row, and drafts nobody holds, and drops the
// marker of one whose row was written. Only real folders directly inside the
// store root's "workspaces" are touched; links are never followed. Failures
// are passed over.
void sweep_unfinished_creations(const runtime::AppRuntime& runtime);

}  // namespace tavrins::app::workspace
