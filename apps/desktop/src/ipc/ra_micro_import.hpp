// The RA-MICRO Track A import command. The page does not call it; its
// binding exists for the office's own tooling.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "ra_micro_import/records.hpp"

namespace tavrins::ipc {

using ra_micro_import::RaMicroImportEntryDto;
using ra_micro_import::RaMicroImportReq;
using ra_micro_import::RaMicroImportResp;
using ra_micro_import::RaMicroImportSourceKindDto;

CommandResult<RaMicroImportResp> workspace_import_ra_micro_track_a(runtime::AppRuntime& runtime, RaMicroImportReq req);

std::vector<CommandBinding> ra_micro_import_commands();

}  // namespace tavrins::ipc
