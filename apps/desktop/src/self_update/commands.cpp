#include "self_update/commands.hpp"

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

std::expected<UpdateStatusResp, wire::IpcErrorDto> update_status_body(UpdateFlow& flow, InstallHook& hook,
                                                                      const RunActivity& runs) {
    // The harness is asked before the flow is locked, never while it is held.
    auto active = runs();
    if (!active) return std::unexpected(std::move(active.error()));
    struct Step {
        UpdateStatusResp status;
        bool fire;
    };
    auto step = flow.with_state([&](UpdateFlowState& s) {
        const bool fire = apply_idle_release_rule(s, *active);
        return Step{build_update_status(s, *active), fire};
    });
    if (!step) return std::unexpected(flow_poisoned_error());
    if (step->fire) hook.fire();
    return std::move(step->status);
}

std::expected<UpdateIntentResp, wire::IpcErrorDto> update_submit_intent_body(UpdateFlow& flow, InstallHook& hook,
                                                                             const RunActivity& runs,
                                                                             UpdateIntentReq req) {
    auto active = runs();
    if (!active) return std::unexpected(std::move(active.error()));
    struct Step {
        IntentDecision decision;
        UpdateStatusResp status;
    };
    auto step = flow.with_state([&](UpdateFlowState& s) {
        const auto decision = apply_intent_rule(s, req.intent, *active);
        return Step{decision, build_update_status(s, *active)};
    });
    if (!step) return std::unexpected(flow_poisoned_error());
    if (step->decision.fire) hook.fire();
    return UpdateIntentResp{req.intent, step->decision.outcome, std::move(step->status), wire::UiStateDto::Success};
}

}  // namespace tavrins::self_update
