/*
 * Answers the page's two update requests: how the update stands, and what the user wants done
 * about it. Both take the flow and the hook from the runtime, ask the harness whether a run is
 * active, and apply a rule to the locked flow. The same locked step copies the flow into the
 * answer, so the answer already shows what the rule changed. Whether to fire leaves the lock
 * beside that copy, and the hook is called last.
 */
#include "self_update/commands.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "harness/run_registry.hpp"

namespace tavrins::app::self_update {

namespace {

UpdateStatusResp build_update_status(const UpdateFlowState& state, bool runs_active) {
    UpdateStatusResp out;
    out.available = state.available;
    out.pending_intent = state.pending_intent;
    out.flow_started = state.flow_started;
    out.active_runs = runs_active;
    out.live_updater_enabled = state.live_updater_enabled;
    out.install_failure = state.install_failure;
    // Follows the harness alone: with no run active it is Success even when install_failure is
    // set, so a failed attempt shows only in that field.
    out.ui_state = runs_active ? wire::UiStateDto::Running : wire::UiStateDto::Success;
    return out;
}

// Asks the harness first, never while the flow is held, then runs `step` on
// the locked flow with the answer.
template <class F>
auto under_flow(UpdateFlow& flow, const RunActivity& runs, F&& step)
    -> wire::CommandResult<std::invoke_result_t<F, UpdateFlowState&, bool>> {
    auto active = runs();
    if (!active) return std::unexpected(std::move(active.error()));
    auto done = flow.with_state([&](UpdateFlowState& s) { return step(s, *active); });
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(*done);
}

// Whether any harness run of any workspace is active; a runtime without a
// harness has none.
wire::CommandResult<bool> runs_active(runtime::AppRuntime& runtime) {
    if (!runtime.harness) return false;
    auto runs = harness::run_registry_lookup(*runtime.harness, runtime.store_root, std::nullopt);
    if (!runs) return std::unexpected(std::move(runs.error()));
    return std::ranges::any_of(*runs, [](const harness::WorkerRunDto& run) { return run.active; });
}

// The callable keeps a reference to the runtime and must not outlive it; the commands below use it
// up within their own call.
RunActivity run_activity_of(runtime::AppRuntime& runtime) {
    return [&runtime] { return runs_active(runtime); };
}

// Start-up always gives the runtime its flow and hook; a runtime without them
// is a broken invariant, reported instead of dereferenced.
wire::CommandResult<std::pair<UpdateFlow*, InstallHook*>> flow_of(runtime::AppRuntime& runtime) {
    if (!runtime.update_flow || !runtime.install_hook) {
        return std::unexpected(wire::IpcErrorDto::internal("updater state missing"));
    }
    return std::pair{runtime.update_flow.get(), runtime.install_hook.get()};
}

}  // namespace

wire::CommandResult<UpdateStatusResp> update_status_body(UpdateFlow& flow, InstallHook& hook, const RunActivity& runs) {
    // With a WhileIdle intent waiting and no run active, the answer shows flow_started true and no
    // pending intent, and fire is true. The next poll finds nothing waiting and gets false.
    auto step = under_flow(flow, runs, [](UpdateFlowState& s, bool active) {
        const bool fire = self_update::apply_idle_release_rule(s, active);
        return std::pair{build_update_status(s, active), fire};
    });
    if (!step) return std::unexpected(std::move(step.error()));
    // The hook fires only after the flow is unlocked.
    if (step->second) hook.fire();
    return std::move(step->first);
}

wire::CommandResult<UpdateIntentResp> update_submit_intent_body(UpdateFlow& flow, InstallHook& hook,
                                                                const RunActivity& runs, UpdateIntentReq req) {
    auto step = under_flow(flow, runs, [&](UpdateFlowState& s, bool active) {
        // Now on a flow already started still gives StartedOffline, but with fire false, so a
        // repeated request does not call the hook again.
        const auto decision = self_update::apply_intent_rule(s, req.intent, active);
        return std::pair{build_update_status(s, active), decision};
    });
    if (!step) return std::unexpected(std::move(step.error()));
    if (step->second.fire) hook.fire();
    // The outer state is Success even when the intent only waits: WhileIdle during a run gives
    // PendingIdle here, with Running in the status inside.
    return UpdateIntentResp{req.intent, step->second.outcome, std::move(step->first), wire::UiStateDto::Success};
}

wire::CommandResult<UpdateStatusResp> update_status(runtime::AppRuntime& runtime) {
    auto state = flow_of(runtime);
    if (!state) return std::unexpected(std::move(state.error()));
    return update_status_body(*state->first, *state->second, run_activity_of(runtime));
}

wire::CommandResult<UpdateIntentResp> update_submit_intent(runtime::AppRuntime& runtime, UpdateIntentReq req) {
    auto state = flow_of(runtime);
    if (!state) return std::unexpected(std::move(state.error()));
    return update_submit_intent_body(*state->first, *state->second, run_activity_of(runtime), req);
}

std::vector<ipc::CommandBinding> update_commands() {
    return {ipc::bind<&update_status>("update_status"), ipc::bind<&update_submit_intent>("update_submit_intent")};
}

}  // namespace tavrins::app::self_update
