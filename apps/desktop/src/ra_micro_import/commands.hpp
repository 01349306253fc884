// The RA-MICRO Track A import command. The page does not call it; its
// binding exists for the office's own tooling.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "ra_micro_import/records.hpp"

namespace tavrins::app::ra_micro_import {

wire::CommandResult<RaMicroImportResp> workspace_import_ra_micro_track_a(runtime::AppRuntime& runtime,
                                                                         RaMicroImportReq req);

std::vector<ipc::CommandBinding> ra_micro_import_commands();

}  // namespace tavrins::app::ra_micro_import
