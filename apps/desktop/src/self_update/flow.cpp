#include "self_update/flow.hpp"

namespace tavrins::app::self_update {

UpdateAvailableDto offline_preview_record() {
    return {"0.1.1-offline-preview",
            "Update ready",
            "A local validation update is available for offline testing.",
            {"Local app and DMG packaging can be built for developer validation.",
             "Update prompts wait for active runs before starting idle installs.",
             "Signing, notarization, update keys, and publication remain human-gated."},
            true};
}

UpdateFlowState offline_preview_update() {
    UpdateFlowState state;
    state.available = offline_preview_record();
    return state;
}

namespace {

// Starting is the one transition that fires the hook, and it happens at most
// once per attempt: only when the flow was not started already.
bool start_flow(UpdateFlowState& state) {
    const bool fire = !state.flow_started;
    state.flow_started = true;
    state.pending_intent.reset();
    if (fire) state.install_failure.reset();
    return fire;
}

}  // namespace

IntentDecision apply_intent_rule(UpdateFlowState& state, UpdateIntentDto intent, bool runs_active) {
    if (intent == UpdateIntentDto::WhileIdle && runs_active) {
        state.pending_intent = UpdateIntentDto::WhileIdle;
        return {UpdateIntentOutcomeDto::PendingIdle, false};
    }
    return {UpdateIntentOutcomeDto::StartedOffline, start_flow(state)};
}

bool apply_idle_release_rule(UpdateFlowState& state, bool runs_active) {
    if (runs_active || state.pending_intent != UpdateIntentDto::WhileIdle) return false;
    return start_flow(state);
}

void UpdateFlow::attach_live_updater() {
    // Setup and the check pass over a poisoned flow silently.
    (void)with_state([](UpdateFlowState& s) {
        s.available.reset();
        s.live_updater_enabled = true;
    });
}

void UpdateFlow::set_available_update(std::optional<UpdateAvailableDto> record) {
    (void)with_state([&](UpdateFlowState& s) { s.available = std::move(record); });
}

void UpdateFlow::record_install_failure(std::string text) {
    (void)with_state([&](UpdateFlowState& s) {
        s.flow_started = false;
        s.install_failure = std::move(text);
    });
}

void InstallHook::store(Callable hook) {
    // The hook let go of is destroyed after the lock, so that whatever it
    // holds never runs its destructor under it.
    Callable dropped = std::move(hook);
    (void)hook_.with([&](Callable& stored) { std::swap(stored, dropped); });
}

void InstallHook::fire() {
    // The hook's exception leaves the lock poisoned on its way out, and is
    // then dropped: nobody waits for the hook.
    try {
        (void)hook_.with([](Callable& stored) {
            if (stored) stored();
        });
    } catch (...) {}
}

bool InstallHook::holds_hook() {
    auto stored = hook_.with([](const Callable& hook) { return static_cast<bool>(hook); });
    return stored && *stored;
}

}  // namespace tavrins::app::self_update
