// What a list shows of a workspace row whose workspace may be changing under
// it.
//
// A list reads its rows first and checks each row's managed folder after. A
// delete, reclaim or restore of one workspace may take that folder away in
// between: a delete takes the row first and the folder second, a reclaim
// sets the copy aside just before its row says archived. Such a row must not
// fail the list of every other workspace: it is read again, and shows as it
// then stands, or as gone while a change still holds its workspace (its
// apply lock). A row whose folder is gone with no change under way (removed
// by hand) still fails as its checks say.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

// The row `workspace_id` whose reading failed with `failure`, read again:
// the record as it now reads, nothing when the row is gone or its
// workspace's folder is away for a change under way, or the failure (the
// later one) as the page's error.
[[nodiscard]] wire::CommandResult<std::optional<runtime::WorkspaceRecord>> recheck_listed_row(
    runtime::AppRuntime& runtime, std::string_view workspace_id, const store::WorkspaceRowError& failure);

// The row as runtime::load_workspace_row reads it, except that a row
// recheck_listed_row finds gone reads as `notFound`.
[[nodiscard]] wire::CommandResult<runtime::WorkspaceRecord> load_listed_row(runtime::AppRuntime& runtime,
                                                                            std::string_view workspace_id);

}  // namespace tavrins::app::workspace
