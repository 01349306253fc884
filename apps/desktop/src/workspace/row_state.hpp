// The only writers of a workspace row's lifecycle after creation: removing
// the row, and moving its state as a compare-and-set; and the plain read of
// that state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

inline constexpr std::string_view kActiveState = "active";
inline constexpr std::string_view kArchivedState = "archived";

// The row's state as stored, read without the checks that a live
// workspace's row gets (its copy may be gone); nothing when there is no row.
[[nodiscard]] wire::CommandResult<std::optional<std::string>> stored_workspace_state(const runtime::AppRuntime& runtime,
                                                                                     std::string_view workspace_id);

// Deletes the row (the store's cascades take the workspace's other rows with
// it). No row: `notFound`.
[[nodiscard]] wire::CommandResult<void> delete_workspace_row(const runtime::AppRuntime& runtime,
                                                             std::string_view workspace_id);

// Moves the row from `expected` to `next` in one statement, so of two racing
// callers exactly one wins. A row in another state: `conflict`; no row: `notFound`.
[[nodiscard]] wire::CommandResult<void> set_workspace_state_if(const runtime::AppRuntime& runtime,
                                                               std::string_view workspace_id, std::string_view expected,
                                                               std::string_view next);

}  // namespace tavrins::app::workspace
