// Undoing an apply that a crash cut off in the middle of its writeback.
#pragma once

#include <expected>
#include <string_view>

#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::review_packet {

inline constexpr std::string_view kInterruptedApplyUndone =
    "an earlier apply on this workspace was interrupted; its changes were undone and the workspace is back as it was "
    "before it, so apply again";

// Call only while holding the workspace's apply lock: every pending-apply
// note and writeback lock then belongs to a process that died. An apply
// whose rows never moved has its pre-apply tree put back; so does every
// writeback lock's checkpoint. Notes and locks are removed afterwards. True
// when a tree was put back; a failed restore keeps its note or lock and is
// "versioning error: {}".
[[nodiscard]] std::expected<bool, wire::IpcErrorDto> recover_interrupted_applies(
    const versioning::VersioningStore& store, const store::WorkspaceRecord& workspace);

}  // namespace tavrins::review_packet
