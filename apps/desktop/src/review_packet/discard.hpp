// Throwing a packet away. An applied packet is undone first: its pre-apply
// checkpoint goes back into the managed tree, but only while the workspace
// still stands at that packet's post-apply checkpoint and the tree is that
// checkpoint's (or already the pre-apply one, where a discard was cut off
// after its restore).
//
// The undo is as safe against a crash as an apply: its intent is recorded
// (discard_intent.hpp) before the tree changes, and whoever next holds the
// workspace's apply lock finishes it: the start-up, or any opening of the
// workspace (a discard, an apply, a save point, a restore, an archive, a
// reclaim), as the recovery table has it (recovery/table.hpp). A discard
// whose tree is back at the pre-apply checkpoint is completed (the rows move
// and the packet is discarded); one whose tree still is the post-apply one
// leaves the packet applied. Either way the packet, the workspace row and
// the tree agree, and a discard retried afterwards completes.
//
// Tests arm `AppRuntime::apply_failure_injection` with one of the kill
// texts below to have the process killed (SIGKILL) at that point of the
// next discard, with kFailDiscardRows to have its row update fail, or with
// kFailDiscardRowsAndPutBack to have the put-back of the post-apply tree
// that follows fail as well; nothing else sets it.
#pragma once

#include <expected>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/opened.hpp"

namespace tavrins::app::review_packet {

inline constexpr std::string_view kKillAfterDiscardIntent = "discard kill after intent";
inline constexpr std::string_view kKillAfterDiscardRestore = "discard kill after restore";
inline constexpr std::string_view kKillAfterDiscardRows = "discard kill after rows";
inline constexpr std::string_view kFailDiscardRows = "discard row update";
inline constexpr std::string_view kFailDiscardRowsAndPutBack = "discard row update and put-back";

[[nodiscard]] wire::CommandResult<void> discard_review_packet(runtime::AppRuntime& runtime, std::string_view packet_id);

// Call only while holding the workspace's apply lock: every discard intent
// then belongs to a discard that is no longer running. Each is finished as
// the header says and then removed; `workspace.record` follows a row that
// moved. True when a discard was completed; a failure keeps its intent.
// Every opening of the workspace runs it (recovery/table.hpp).
[[nodiscard]] wire::CommandResult<bool> finish_interrupted_discards(runtime::AppRuntime& runtime,
                                                                    workspace::OpenedWorkspace& workspace);

// The same for every workspace that has an intent left, each opened under
// its apply lock: a row of the start-up table. A workspace whose discard
// cannot be finished is named on standard error and left for its next
// opening, which tries again.
void finish_interrupted_discards_at_start(runtime::AppRuntime& runtime);

}  // namespace tavrins::app::review_packet
