// Workspace rows read and rewritten through the runtime's store database and its
// canonical store root, with their failures as the page's errors.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

using store::WorkspacePayload;
using store::WorkspaceRecord;
using store::WorkspaceSourceModeDto;

// The row as a checked record: `notFound` without a row, "store error: …" on
// a database failure, the payload's own texts when it fails its checks.
[[nodiscard]] wire::CommandResult<WorkspaceRecord> load_workspace_row(const AppRuntime& runtime,
                                                                      std::string_view workspace_id);

// The same, but a row whose managed copy was removed by hand reads too
// (store::load_workspace_row_for_removal): what a removal reads.
[[nodiscard]] wire::CommandResult<WorkspaceRecord> load_workspace_row_for_removal(const AppRuntime& runtime,
                                                                                  std::string_view workspace_id);

// Moves the workspace's stored current checkpoint; the read and the write
// share one transaction.
[[nodiscard]] wire::CommandResult<void> update_workspace_payload(const AppRuntime& runtime,
                                                                 const WorkspaceRecord& record,
                                                                 std::string_view checkpoint_id);

// The folder that holds the workspace's versioning store, or internal
// "workspace managed source has no parent".
[[nodiscard]] wire::CommandResult<std::filesystem::path> managed_workspace_root(
    const std::filesystem::path& managed_path);

}  // namespace tavrins::runtime
