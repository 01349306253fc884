// The update commands: the page's view of the update flow and its way to
// accept an update. Their bindings and bodies live in commands.cpp; the rules
// they apply are self-update's (self_update/flow.hpp).
#pragma once

#include <expected>
#include <functional>
#include <vector>

#include "ipc/command.hpp"
#include "self_update/flow.hpp"
#include "self_update/records.hpp"

namespace tavrins::app::self_update {

// Whether any harness run is active, asked across every workspace. Its error
// is passed on to the page unchanged.
using RunActivity = std::function<wire::CommandResult<bool>()>;

// The two bodies over the flow, the hook and the harness's answer; the
// commands below pass the runtime's. A failed lookup or a poisoned flow
// ("updater state poisoned") changes nothing and fires nothing.
//
// Reports the flow and releases a waiting WhileIdle intent once no run is
// active; the hook fires after the flow is unlocked.
[[nodiscard]] wire::CommandResult<UpdateStatusResp> update_status_body(self_update::UpdateFlow& flow,
                                                                       self_update::InstallHook& hook,
                                                                       const RunActivity& runs);

// Applies the intent rule; the hook fires after the flow is unlocked.
[[nodiscard]] wire::CommandResult<UpdateIntentResp> update_submit_intent_body(self_update::UpdateFlow& flow,
                                                                              self_update::InstallHook& hook,
                                                                              const RunActivity& runs,
                                                                              UpdateIntentReq req);

// Documentation text:
//  REAL (offline updater scaffold): reads deterministic update availability and
//  pending install intent. No live endpoint, key, manifest, or network check.
wire::CommandResult<UpdateStatusResp> update_status(runtime::AppRuntime& runtime);

// Documentation text:
//  REAL (offline updater scaffold): records user update intent. `WhileIdle`
//  waits while any harness run is active; `Now` starts the mocked flow
//  immediately. Actual signed updater execution remains human-gated.
wire::CommandResult<UpdateIntentResp> update_submit_intent(runtime::AppRuntime& runtime, UpdateIntentReq req);

std::vector<ipc::CommandBinding> update_commands();

}  // namespace tavrins::app::self_update
