// The workspace list, and what one list keeps for the next.
//
// A list that succeeds is kept, as its answer and as written JSON, with what
// it was built on: the store's write generation, read before its rows were
// fetched, and the epoch of the watch on the ways to the rows' managed
// folders (platform/path_watch.hpp). While neither has moved, no write has
// run on the store and nothing on the way to any of those folders changed,
// so a later list would be the same, byte for byte: it is given again
// without a trip to the store or the disk. A list is kept only when every
// row's managed folder opens beneath the store root, given in canonical
// form, without a link and without leaving the root's file system, once the
// way to it is watched; otherwise every list checks every row afresh. A
// failed list is never kept.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/app_runtime.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/path_watch.hpp"
#include "tavrins/store/database.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::workspace {

// Shared by every thread that lists; it guards itself, and never touches
// the database.
class WorkspaceListCache {
public:
    // What a list was built on.
    struct Basis {
        store::Database::WriteGeneration writes;
        std::uint64_t ways = 0;  // the watch's epoch
        bool operator==(const Basis&) const = default;
    };
    struct Kept {
        Basis basis;
        WorkspaceListResp answer;
        std::shared_ptr<const std::string> json;  // the answer as written JSON
    };

    // The basis a list started now builds on. The writes are read first: a
    // write between the two readings only makes what is built on it out of
    // date.
    [[nodiscard]] Basis basis(const store::Database& database);
    // The same, or nothing while another thread holds the watch: for a
    // caller that must never wait.
    [[nodiscard]] std::optional<Basis> basis_if_free(const store::Database& database);

    // The list kept on `basis`, or null.
    [[nodiscard]] std::shared_ptr<const Kept> kept_on(const Basis& basis) const;

    // Keeps `answer`, listed on `basis` from rows whose managed folders are
    // `managed` (as stored), when each of them can be vouched for beneath
    // `store_root` and nothing was reported since the basis was read.
    void keep(const Basis& basis, const std::filesystem::path& store_root,
              const std::vector<std::filesystem::path>& managed, WorkspaceListResp answer);

private:
    bool watch_root(const std::filesystem::path& store_root);
    bool vouch_for(const std::filesystem::path& managed);

    std::mutex mutex_;  // the watch and what it vouches for
    platform::PathWatch watch_;
    std::uint64_t vouched_epoch_ = 0;  // the epoch the two below belong to
    std::optional<std::filesystem::path> root_;
    platform::Fd root_folder_;
    std::unordered_set<std::string> folders_;  // managed paths vouched for

    mutable std::mutex kept_mutex_;  // held only to copy the pointer
    std::shared_ptr<const Kept> kept_;
};

// Every workspace of the store in the order of its ids, archived ones
// included: "store error: …" when the rows cannot be fetched, the first
// failing row's error when one fails its checks. A row whose folder went
// away because its workspace was changing while the list ran shows as it
// then stands, or not at all (workspace/listed_row.hpp).
[[nodiscard]] wire::CommandResult<WorkspaceListResp> list_workspaces(runtime::AppRuntime& runtime);

// The list answered last, as written JSON, while it still holds; null
// otherwise. Never waits on the store or on another list.
[[nodiscard]] std::shared_ptr<const std::string> kept_workspace_list(runtime::AppRuntime& runtime);

}  // namespace tavrins::app::workspace
