// Bringing a folder in as a managed workspace: the copy (or the git safe
// copy), the versioning store with its first checkpoint and the save point
// "Imported original source", and the `workspaces` row in state "active".
//
// The call claims <store root>/workspaces/<id> by creating that one folder;
// from then on any failure removes it again with everything in it, so a
// failed creation leaves neither a row nor a folder of its own, and one cut
// short by a crash is removed later (workspace/claim.hpp). The source
// is only ever read.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

inline constexpr std::string_view kImportSavePointName = "Imported original source";

struct NewManagedWorkspace {
    std::string workspace_id;
    std::string display_name;                    // stored exactly as given
    std::filesystem::path source_folder;         // whose content becomes the managed source
    std::filesystem::path recorded_source_path;  // stored as the payload's source path
    bool reference_in_place = false;             // refused: no workspace manages a folder where it lies
    // What must exist with the workspace from its first moment, written into
    // the claimed folder after the first checkpoint and before the row, given
    // the record the row will hold. Its failure fails the creation, which
    // then removes the folder with it: no row is ever seen without it.
    std::function<wire::CommandResult<void>(const runtime::WorkspaceRecord&)> before_row;
};

// The operation-log entry of the workspace's first checkpoint, which its
// archives name as well.
[[nodiscard]] std::string import_oplog_id(std::string_view workspace_id);

[[nodiscard]] wire::CommandResult<runtime::WorkspaceRecord> create_managed_workspace(
    const runtime::AppRuntime& runtime, const NewManagedWorkspace& request);

// The first payload of a workspace row: both checkpoint ids the same, copy-in.
[[nodiscard]] std::string initial_workspace_payload_json(const std::filesystem::path& managed_source,
                                                         std::string_view checkpoint_id,
                                                         runtime::WorkspaceSourceModeDto source_mode,
                                                         const std::filesystem::path& recorded_source_path);

}  // namespace tavrins::app::workspace
