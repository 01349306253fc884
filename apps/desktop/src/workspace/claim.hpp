// The claim on <store root>/workspaces/<id> while a workspace is being made.
//
// Creation makes the folder, then at once an empty marker ".tavrins-claim" in
// it, locked (flock) for as long as the creation runs; the marker goes once
// the row is written. A folder holding a marker whose lock nobody holds was
// left by a creation that died (a crash, a kill) before its row existed: the
// next creation of that id, and the sweep at start-up, remove it. The lock
// tells a dead creation from one still running in this or another process,
// and it is released by the system when its holder dies.
#pragma once

#include <expected>
#include <filesystem>

#include "runtime/app_runtime.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::workspace {

inline constexpr const char* kClaimMarkerName = ".tavrins-claim";

class WorkspaceClaim {
public:
    WorkspaceClaim(std::filesystem::path root, platform::Fd marker)
        : root_(std::move(root)), marker_(std::move(marker)) {}

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

    // Removes the marker once the row exists; the folder is then the workspace's.
    void finish();

private:
    std::filesystem::path root_;
    platform::Fd marker_;
};

// Creates `root` (whose parent must exist) with its locked marker. A folder
// already there is `conflict`, unless it is a dead creation's, which is
// removed first.
[[nodiscard]] std::expected<WorkspaceClaim, wire::IpcErrorDto> claim_workspace_root(const std::filesystem::path& root);

// At start-up: removes every folder in the store's "workspaces" folder that a
// dead creation left without a row, and drops the marker of one whose row was
// written. Only real folders directly inside the store root's "workspaces"
// are touched; links are never followed. Failures are passed over.
void sweep_unfinished_creations(const runtime::AppRuntime& runtime);

}  // namespace tavrins::workspace
