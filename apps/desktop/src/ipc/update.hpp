// The update commands: the page's view of the update flow and its way to
// accept an update.
#pragma once

#include <memory>
#include <vector>

#include "ipc/command.hpp"
#include "self_update/commands.hpp"
#include "self_update/flow.hpp"
#include "self_update/records.hpp"

namespace tavrins::ipc {

using self_update::UpdateIntentReq;
using self_update::UpdateIntentResp;
using self_update::UpdateStatusResp;

// What the update commands need of the runtime. The runtime owns both
// objects for the life of the process; see update_runtime.cpp.
[[nodiscard]] std::shared_ptr<self_update::UpdateFlow> update_flow_of(runtime::AppRuntime& runtime);
[[nodiscard]] std::shared_ptr<self_update::InstallHook> install_hook_of(runtime::AppRuntime& runtime);
// Whether any harness run of any workspace is active.
[[nodiscard]] std::expected<bool, wire::IpcErrorDto> runs_active(runtime::AppRuntime& runtime);

// Documentation text:
//  REAL (offline updater scaffold): reads deterministic update availability and
//  pending install intent. No live endpoint, key, manifest, or network check.
CommandResult<UpdateStatusResp> update_status(runtime::AppRuntime& runtime);

// Documentation text:
//  REAL (offline updater scaffold): records user update intent. `WhileIdle`
//  waits while any harness run is active; `Now` starts the mocked flow
//  immediately. Actual signed updater execution remains human-gated.
CommandResult<UpdateIntentResp> update_submit_intent(runtime::AppRuntime& runtime, UpdateIntentReq req);

std::vector<CommandBinding> update_commands();

}  // namespace tavrins::ipc
