#include "self_update/commands.hpp"

#include <type_traits>
#include <utility>

namespace tavrins::self_update {

wire::IpcErrorDto flow_poisoned_error() { return wire::IpcErrorDto::internal("updater state poisoned"); }

UpdateStatusResp build_update_status(const UpdateFlowState& state, bool runs_active) {
    UpdateStatusResp out;
    out.available = state.available;
    out.pending_intent = state.pending_intent;
    out.flow_started = state.flow_started;
    out.active_runs = runs_active;
    out.live_updater_enabled = state.live_updater_enabled;
    out.install_failure = state.install_failure;
    out.ui_state = runs_active ? wire::UiStateDto::Running : wire::UiStateDto::Success;
    return out;
}

namespace {

// Asks the harness first, never while the flow is held, then runs `step` on
// the locked flow with the answer.
template <class F>
auto under_flow(UpdateFlow& flow, const RunActivity& runs, F&& step)
    -> std::expected<std::invoke_result_t<F, UpdateFlowState&, bool>, wire::IpcErrorDto> {
    auto active = runs();
    if (!active) return std::unexpected(std::move(active.error()));
    auto done = flow.with_state([&](UpdateFlowState& s) { return step(s, *active); });
    if (!done) return std::unexpected(flow_poisoned_error());
    return std::move(*done);
}

}  // namespace

std::expected<UpdateStatusResp, wire::IpcErrorDto> update_status_body(UpdateFlow& flow, InstallHook& hook,
                                                                      const RunActivity& runs) {
    auto step = under_flow(flow, runs, [](UpdateFlowState& s, bool active) {
        const bool fire = apply_idle_release_rule(s, active);
        return std::pair{build_update_status(s, active), fire};
    });
    if (!step) return std::unexpected(std::move(step.error()));
    // The hook fires only after the flow is unlocked.
    if (step->second) hook.fire();
    return std::move(step->first);
}

std::expected<UpdateIntentResp, wire::IpcErrorDto> update_submit_intent_body(UpdateFlow& flow, InstallHook& hook,
                                                                             const RunActivity& runs,
                                                                             UpdateIntentReq req) {
    auto step = under_flow(flow, runs, [&](UpdateFlowState& s, bool active) {
        const auto decision = apply_intent_rule(s, req.intent, active);
        return std::pair{build_update_status(s, active), decision};
    });
    if (!step) return std::unexpected(std::move(step.error()));
    if (step->second.fire) hook.fire();
    return UpdateIntentResp{req.intent, step->second.outcome, std::move(step->first), wire::UiStateDto::Success};
}

}  // namespace tavrins::self_update
