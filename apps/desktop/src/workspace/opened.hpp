// Opening a workspace to work on its history: the one way an area gets a
// workspace's row together with its versioning store.
//
// The row is read afresh and checked against the store root that start-up
// made canonical; the versioning store is the one beside the managed copy,
// in the managed path's parent. A caller that changes the workspace takes
// its apply lock first and opens the workspace under that lock, so that what
// the row says stays true until the lock goes:
//
//   auto held = workspace::lock_workspace(runtime, workspace_id, workspace::TreePutBack::OpenAsItStands);
//   if (!held) return std::unexpected(std::move(held.error()));
//   ... change held->record's tree and held->store while `held` lives ...
//
// A caller that decides on the row before it opens anything holds the row
// first (lock_workspace_row) and opens it after (open_locked).
#pragma once

#include <expected>
#include <functional>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/workspace_context.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

struct OpenedWorkspace {
    runtime::WorkspaceRecord record;
    tavrins::versioning::VersioningStore store;
};

// What a checkpoint of the workspace is taken with.
[[nodiscard]] tavrins::versioning::WorkspaceCheckpointContext checkpoint_context(
    const runtime::WorkspaceRecord& record);

// The store of a row already read: internal "workspace managed source has
// no parent", or "versioning error: …" when the store does not open.
[[nodiscard]] wire::CommandResult<OpenedWorkspace> open_workspace(runtime::WorkspaceRecord record);

// Reads the row (`notFound` without one, the payload's own texts when it
// fails its checks) and opens its store.
[[nodiscard]] wire::CommandResult<OpenedWorkspace> open_workspace(const runtime::AppRuntime& runtime,
                                                                  std::string_view workspace_id);

// What a caller asks of the row before anything is opened; its error ends
// the opening.
using RowCheck = std::function<wire::CommandResult<void>(const runtime::WorkspaceRecord&)>;

// What the opening does once finishing what a crash left has put back a
// tree (an apply the crash cut off, undone): open the workspace as it now
// stands, or fail the opening with the internal error
// kInterruptedApplyUndone, for a caller whose inputs were judged against the
// tree before. A dead
// discard that the opening completes moves the rows only (the tree is
// already the one they then name), and `record` follows them, so the
// opening proceeds after it either way.
enum class TreePutBack : bool { OpenAsItStands, FailTheOpening };

// The workspace whose apply lock `lock` is, opened under it: the row read
// (after the lock, never before), `check` run on it, the store opened, and
// everything a crash left in the workspace finished (the workspace rows of
// recovery/table.hpp: an apply cut off undone, then a dead discard
// completed) before the caller looks at the row or the tree.
[[nodiscard]] wire::CommandResult<OpenedWorkspace> open_locked_workspace(runtime::AppRuntime& runtime,
                                                                         const runtime::ApplyLockGuard& lock,
                                                                         TreePutBack when_put_back,
                                                                         const RowCheck& check = {});

// A workspace's row read under its apply lock, nothing opened yet.
struct LockedRow {
    runtime::ApplyLockGuard lock;
    runtime::WorkspaceRecord record;
};

// How a held row is read.
enum class RowRead : bool {
    // With every check of runtime::load_workspace_row.
    Checked,
    // As runtime::load_workspace_row_for_removal gives it: a row whose
    // managed copy was removed by hand reads too.
    ForRemoval,
};

// Takes the apply lock of `workspace_id` (`conflict` while another holds
// it), then reads the row.
[[nodiscard]] wire::CommandResult<LockedRow> lock_workspace_row(runtime::AppRuntime& runtime,
                                                                std::string_view workspace_id,
                                                                RowRead read = RowRead::Checked);

// A workspace opened under its apply lock, which it keeps.
struct LockedWorkspace : OpenedWorkspace {
    runtime::ApplyLockGuard lock;
};

// The held row's store opened and what a crash left in the workspace
// finished, as open_locked_workspace does.
[[nodiscard]] wire::CommandResult<LockedWorkspace> open_locked(runtime::AppRuntime& runtime, LockedRow row,
                                                               TreePutBack when_put_back);

// The held row's store opened with nothing undone: for a workspace whose
// managed copy is gone, which no apply can have left half-written.
[[nodiscard]] wire::CommandResult<LockedWorkspace> open_locked_without_copy(LockedRow row);

// lock_workspace_row, `check` on the row, then open_locked.
[[nodiscard]] wire::CommandResult<LockedWorkspace> lock_workspace(runtime::AppRuntime& runtime,
                                                                  std::string_view workspace_id,
                                                                  TreePutBack when_put_back,
                                                                  const RowCheck& check = {});

}  // namespace tavrins::app::workspace
