// The one shared application state every command may take as `runtime`.
//
// Members that never change once start-up has built the runtime
// (`store_root`, `store_database`, `harness`, `finish_crash_leftovers`,
// `workspace_folders_without_rows_at_start`, `launcher`, which a test sets
// before the first command, and the handles of `update_flow` and
// `install_hook`) are read without a lock; `git_library` and `tree_removal`
// guard themselves; every other mutable member sits in its own Guarded. A
// user holds a member's mutex for one short step and never while it calls
// out, touches the database or takes another member's mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/guarded.hpp"
#include "tavrins/platform/launcher.hpp"
#include "tavrins/store/database.hpp"
#include "tavrins/tabular/runtime.hpp"
#include "tavrins/versioning/git_library.hpp"
#include "tavrins/versioning/tree_removal.hpp"
#include "tavrins/wire/ipc_types.hpp"

// Filled in by their own subsystems; the runtime only holds them, so it needs
// none of their headers (the areas sit above the runtime).
namespace tavrins::app::workspace {
class WorkspaceListCache;
struct OpenedWorkspace;
}  // namespace tavrins::app::workspace
namespace tavrins::app::harness {
struct HarnessRuntime;
}
namespace tavrins::app::review_packet {
class PacketIdSequences;
}
namespace tavrins::app::self_update {
class UpdateFlow;
class InstallHook;
}  // namespace tavrins::app::self_update

namespace tavrins::runtime {

struct AppRuntime : std::enable_shared_from_this<AppRuntime> {
    // Starts without the areas' state: the shell's setup gives it the harness,
    // the update flow, the install hook and the recovery of one workspace
    // (shell::build_app_runtime).
    AppRuntime();
    ~AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    // Keeps the git library set up while the runtime lives, so that each
    // versioning call opens its repository without setting the library up
    // and tearing it down again.
    versioning::GitLibrary git_library;
    // Removes the trees restores replace, for every caller of a restore.
    // Members go in the reverse of their order here, so it goes after every
    // member but the git library, and finishes what the rest handed it.
    versioning::TreeRemoval tree_removal;
    // The store folder in canonical form; every path comparison uses it.
    std::filesystem::path store_root;
    // The workspace store's database; it serialises its own statements.
    store::Database store_database;
    // What one workspace list keeps for the next (workspace/list_cache.hpp);
    // the list makes it on first use, and it guards itself.
    Guarded<std::shared_ptr<app::workspace::WorkspaceListCache>> workspace_list_cache{"workspace list cache poisoned"};
    // Ids of the workspaces a guarded operation is changing; see apply_lock.
    Guarded<std::unordered_set<std::string>> apply_in_flight{"apply lock poisoned"};
    // The failure point a test has armed for the next review-packet apply or
    // discard (review_packet/apply.hpp, discard.hpp), taken by the first
    // that reaches it; empty in operation, where nothing arms it.
    Guarded<std::optional<std::string>> apply_failure_injection{"apply failure injection lock poisoned"};
    // The workspace folders that no row of the store named when the program
    // started, or why they could not be checked (workspace/folders_without_rows.hpp);
    // start-up sets it before the first command, and nothing changes it after.
    wire::CommandResult<std::vector<std::filesystem::path>> workspace_folders_without_rows_at_start;
    // Finishes what a crash left in one workspace, under its apply lock: the
    // workspace rows of the recovery table (recovery/table.hpp), which every
    // opening of a workspace walks before its caller reads the row or the
    // tree. True when a row put the tree back. Start-up sets it before its
    // own sweeps; the areas sit above the runtime, so it is handed in.
    wire::CommandResult<bool> (*finish_crash_leftovers)(AppRuntime&, app::workspace::OpenedWorkspace&) = nullptr;
    // Controllers and run registries, each registry under its own mutex.
    std::shared_ptr<app::harness::HarnessRuntime> harness;
    Guarded<std::shared_ptr<tabular::TabularRuntime>> tabular_runtime{"tabular runtime poisoned"};
    // The update flow and the install hook guard themselves (their lock
    // order and poisoning rules live with self-update); the handles never change.
    std::shared_ptr<app::self_update::UpdateFlow> update_flow;
    std::shared_ptr<app::self_update::InstallHook> install_hook;
    // Starts the desktop programs that reveal or open a workspace; tests put
    // in one whose runner only records, set before the first command.
    platform::Launcher launcher;
    // The staged packets' id sequences (review_packet/id_sequences.hpp); the
    // review-packet stager makes them on first use and is their only user.
    Guarded<std::shared_ptr<app::review_packet::PacketIdSequences>> packet_id_sequences{"packet id sequences poisoned"};
};

// Opens the runtime's stores at start-up, before any command is served:
// creates the store root, makes it canonical, opens and migrates the workspace
// store, and makes sure of the versioning store at the store root. The error is
// internal and names the step ("create store root: …", "canonicalize store root: …",
// "store connect: …", "store migrations: …", "versioning init: …").
[[nodiscard]] wire::CommandResult<std::shared_ptr<AppRuntime>> initialize_app_runtime(
    const std::filesystem::path& store_root);

}  // namespace tavrins::runtime
