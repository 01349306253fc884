/*
 * Joins a workspace's row to its versioning store, either for a plain look or under the
 * workspace's apply lock. Every opening ends in the overload that takes a row already read. The
 * locked ways keep one order: lock, row, the caller's check, store, then the crash leftovers; an
 * error at any step is returned and nothing after it runs. lock_workspace carries the guard along
 * by moving it from LockedRow into LockedWorkspace, while open_locked_workspace only borrows a
 * guard that its caller goes on holding.
 */
#include "workspace/opened.hpp"

#include "runtime/ipc_error/versioning.hpp"
#include "workspace/interrupted_apply.hpp"

namespace tavrins::app::workspace {

namespace {

// Finishes what a crash left in the opened workspace, before any caller
// looks at its row or its tree: every row of the recovery table for one workspace,
// in the table's order, as start-up handed them to the runtime. A runtime
// built without start-up (runtime::initialize_app_runtime alone, as a test's
// child process is) has no table, and undoes interrupted applies only: the
// one row this area finishes itself.
wire::CommandResult<void> finish_leftovers_in(runtime::AppRuntime& runtime, OpenedWorkspace& opened,
                                              TreePutBack when_put_back) {
    // Both ways answer with a flag inside the result: true when a tree was put back. An error
    // means that the finishing itself failed.
    auto put_back = runtime.finish_crash_leftovers != nullptr ? runtime.finish_crash_leftovers(runtime, opened)
                                                              : recover_interrupted_applies(runtime, opened);
    if (!put_back) return std::unexpected(std::move(put_back.error()));
    // The undo is already done when this error goes out, so it tells the caller that the tree has
    // changed, not that restoring it failed.
    if (*put_back && when_put_back == TreePutBack::FailTheOpening) {
        return std::unexpected(wire::IpcErrorDto::internal(std::string(kInterruptedApplyUndone)));
    }
    return {};
}

}  // namespace

tavrins::versioning::WorkspaceCheckpointContext checkpoint_context(const runtime::WorkspaceRecord& record) {
    return {record.workspace_id, record.managed_path, record.initial_checkpoint_id, record.current_checkpoint_id};
}

wire::CommandResult<OpenedWorkspace> open_workspace(runtime::WorkspaceRecord record) {
    auto root = runtime::managed_workspace_root(record.managed_path);
    if (!root) return std::unexpected(std::move(root.error()));
    auto store = tavrins::versioning::open_versioning_store(*root);
    if (!store) return std::unexpected(runtime::into_ipc_error(store.error()));
    // The record is moved last, because the root above is worked out from its managed_path.
    return OpenedWorkspace{std::move(record), std::move(*store)};
}

// Takes no lock and finishes no crash leftovers, so the row may change after it is read and the
// tree may still be one that an interrupted apply left behind.
wire::CommandResult<OpenedWorkspace> open_workspace(const runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto record = runtime::load_workspace_row(runtime, workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    return open_workspace(std::move(*record));
}

wire::CommandResult<OpenedWorkspace> open_locked_workspace(runtime::AppRuntime& runtime,
                                                           const runtime::ApplyLockGuard& lock,
                                                           TreePutBack when_put_back, const RowCheck& check) {
    // The id comes from the guard itself, so the row read cannot be that of a workspace other than
    // the locked one.
    auto record = runtime::load_workspace_row(runtime, lock.key());
    if (!record) return std::unexpected(std::move(record.error()));
    // The default RowCheck is an empty std::function, and calling one throws, hence the test. A
    // refusal here leaves the store unopened and the leftovers as they were.
    if (check) {
        if (auto admitted = check(*record); !admitted) return std::unexpected(std::move(admitted.error()));
    }
    auto opened = open_workspace(std::move(*record));
    if (!opened) return opened;
    if (auto finished = finish_leftovers_in(runtime, *opened, when_put_back); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return opened;
}

wire::CommandResult<LockedRow> lock_workspace_row(runtime::AppRuntime& runtime, std::string_view workspace_id,
                                                  RowRead read) {
    // The guard stays a local until the row is read, so a failed read destroys it on return and
    // the caller is left holding nothing.
    auto lock = runtime::apply_lock(runtime, workspace_id);
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto record = read == RowRead::Checked ? runtime::load_workspace_row(runtime, workspace_id)
                                           : runtime::load_workspace_row_for_removal(runtime, workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    return LockedRow{std::move(*lock), std::move(*record)};
}

// Takes the row by value: when the store does not open, the guard goes with the parameter instead
// of staying with the caller.
wire::CommandResult<LockedWorkspace> open_locked_without_copy(LockedRow row) {
    auto opened = open_workspace(std::move(row.record));
    if (!opened) return std::unexpected(std::move(opened.error()));
    return LockedWorkspace{std::move(*opened), std::move(row.lock)};
}

wire::CommandResult<LockedWorkspace> open_locked(runtime::AppRuntime& runtime, LockedRow row,
                                                 TreePutBack when_put_back) {
    auto locked = open_locked_without_copy(std::move(row));
    if (!locked) return locked;
    // *locked is passed as its OpenedWorkspace base, by reference, so what finishing changes in
    // the record is in the value returned below.
    if (auto finished = finish_leftovers_in(runtime, *locked, when_put_back); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return locked;
}

wire::CommandResult<LockedWorkspace> lock_workspace(runtime::AppRuntime& runtime, std::string_view workspace_id,
                                                    TreePutBack when_put_back, const RowCheck& check) {
    auto row = lock_workspace_row(runtime, workspace_id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (check) {
        if (auto admitted = check(row->record); !admitted) return std::unexpected(std::move(admitted.error()));
    }
    // The guard moves along inside the row, so there is no moment between the check and the
    // opening when the workspace is unlocked.
    return open_locked(runtime, std::move(*row), when_put_back);
}

}  // namespace tavrins::app::workspace
