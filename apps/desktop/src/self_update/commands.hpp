// The bodies of `update_status` and `update_submit_intent`, over the flow,
// the hook and a question to the harness.
#pragma once

#include <expected>
#include <functional>

#include "self_update/flow.hpp"
#include "self_update/records.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::self_update {

// Whether any harness run is active, asked across every workspace. Its error
// is passed on to the page unchanged.
using RunActivity = std::function<std::expected<bool, wire::IpcErrorDto>()>;

// "updater state poisoned"
[[nodiscard]] wire::IpcErrorDto flow_poisoned_error();

[[nodiscard]] UpdateStatusResp build_update_status(const UpdateFlowState& state, bool runs_active);

// Reports the flow and releases a waiting WhileIdle intent once no run is
// active; the hook fires after the flow is unlocked.
[[nodiscard]] std::expected<UpdateStatusResp, wire::IpcErrorDto> update_status_body(UpdateFlow& flow,
                                                                                   InstallHook& hook,
                                                                                   const RunActivity& runs);

// Applies the intent rule; the hook fires after the flow is unlocked.
[[nodiscard]] std::expected<UpdateIntentResp, wire::IpcErrorDto> update_submit_intent_body(UpdateFlow& flow,
                                                                                          InstallHook& hook,
                                                                                          const RunActivity& runs,
                                                                                          UpdateIntentReq req);

}  // namespace tavrins::self_update
