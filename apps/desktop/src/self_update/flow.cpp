#include "self_update/flow.hpp"

namespace tavrins::self_update {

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
    Callable dropped;
    std::lock_guard lock(mutex_);
    if (poisoned_) {
        dropped = std::move(hook);
        return;
    }
    dropped = std::exchange(hook_, std::move(hook));
}

void InstallHook::fire() {
    std::lock_guard lock(mutex_);
    if (poisoned_ || !hook_) return;
    try {
        hook_();
    } catch (...) {
        poisoned_ = true;
    }
}

bool InstallHook::holds_hook() {
    std::lock_guard lock(mutex_);
    return !poisoned_ && static_cast<bool>(hook_);
}

}  // namespace tavrins::self_update
