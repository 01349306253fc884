// The RA-MICRO Track A import: an export folder or ZIP file becomes a new
// managed workspace in one step.
//
// The export is fingerprinted, its accepted documents are copied into a
// fresh private staging folder, the export is fingerprinted again (any
// difference fails the import), and the workspace service makes the
// workspace from the staging folder, writing the batch record beside the
// managed copy before the workspace's row. A failed batch record fails the
// creation, which takes the new folder away again, so no imported workspace
// exists without its record, crash or not.
// The staging folder is removed on every way out. No event is sent and no
// lock of the program is taken.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ra_micro_import/folder_walk.hpp"
#include "ra_micro_import/records.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::ra_micro_import {

// Where tests step into a running import; in operation all are empty.
struct ImportSeams {
    SourceReadFault read_fault;
    // After the export was read, before it is fingerprinted again.
    std::function<void()> after_read;
    // Given the new workspace's own folder, before its batch record is
    // written (the row is not written yet).
    std::function<void(const std::filesystem::path&)> before_batch_record;
};

struct ImportedWorkspace {
    runtime::WorkspaceRecord record;
    std::string import_batch_id;
    std::vector<RaMicroImportEntryDto> entries;
};

[[nodiscard]] wire::CommandResult<ImportedWorkspace> import_ra_micro_track_a(const runtime::AppRuntime& runtime,
                                                                             const RaMicroImportReq& req,
                                                                             const ImportSeams& seams = {});

// The source in canonical form: a real folder for `Folder`, a plain file for
// `Zip` (a pipe or device named like an archive is no export); otherwise
// `notFound`, or the refusals of canonicalize_source_path.
[[nodiscard]] wire::CommandResult<std::filesystem::path> check_import_source_kind(const std::string& source_path,
                                                                                  RaMicroImportSourceKindDto kind);

}  // namespace tavrins::app::ra_micro_import
