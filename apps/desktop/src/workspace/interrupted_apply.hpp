// Undoing an apply that a crash cut off in the middle of its writeback.
#pragma once

#include <expected>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

struct OpenedWorkspace;

inline constexpr std::string_view kInterruptedApplyUndone =
    "an earlier apply on this workspace was interrupted; its changes were undone and the workspace is back as it was "
    "before it, so apply again";

// The save point that keeps the tree an undo replaces; its checkpoint id's
// short hash follows, so that every undo keeps its own.
inline constexpr std::string_view kBeforeUndoSavePoint = "Before undoing an interrupted apply";

// Call only while holding the workspace's apply lock: every pending-apply
// note and writeback lock then belongs to an apply that is no longer running.
// Every opening of the workspace runs it (recovery/table.hpp). An apply
// whose rows never moved has its pre-apply tree put back; so does every
// writeback lock's checkpoint. Before the tree is replaced it is recorded as
// it stands, with the save point "Before undoing an interrupted apply <hash>",
// so nothing written since the crash is lost; and a current checkpoint that
// named the replaced tree moves to the restored one (`workspace.record` is
// updated to match). Notes and locks are removed afterwards. True when a
// tree was put back; a failure keeps its note or lock.
[[nodiscard]] wire::CommandResult<bool> recover_interrupted_applies(runtime::AppRuntime& runtime,
                                                                    OpenedWorkspace& workspace);

// The same for every workspace that has a note or lock left, each opened
// under its apply lock: a row of the start-up table (recovery/table.hpp). A
// workspace that cannot be recovered is named on standard error and left for
// its next opening, which tries again.
void recover_interrupted_applies_at_start(runtime::AppRuntime& runtime);

}  // namespace tavrins::app::workspace
