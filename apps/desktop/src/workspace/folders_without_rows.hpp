// Workspace folders that no row of the store names: what is left on disk
// when the store's database was emptied, deleted or replaced, or a row was
// removed by hand. Nothing recreates a row for them on a guess (its display
// name, its state and its checkpoints live only in the row), and nothing
// else may take their ids while they are there; so the start says where they
// are, on standard error and to the page, and leaves them as they are.
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

// The real folders in the store's "workspaces" folder whose name is a
// workspace id that no row has, in the order of their names.
[[nodiscard]] wire::CommandResult<std::vector<std::filesystem::path>> find_workspace_folders_without_rows(
    const runtime::AppRuntime& runtime);

// One line on standard error for each of those folders, naming its path, and
// the finding kept in the runtime for the page
// (`workspace_folders_without_rows_at_start`); nothing on disk or in the store
// is touched. Start-up calls it once, before the first command.
void report_workspace_folders_without_rows(runtime::AppRuntime& runtime);

}  // namespace tavrins::app::workspace
