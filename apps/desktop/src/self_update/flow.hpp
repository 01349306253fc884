// What the application knows about an update and what the user asked for,
// and the one hook that turns a started flow into an install.
//
// Both objects lock themselves through runtime::Guarded: a holder that leaves
// by exception marks the object poisoned for the rest of the process, as every
// shared member does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "runtime/guarded.hpp"
#include "self_update/records.hpp"

namespace tavrins::app::self_update {

struct UpdateFlowState {
    std::optional<UpdateAvailableDto> available;
    // Only WhileIdle ever waits here.
    std::optional<UpdateIntentDto> pending_intent;
    // An attempt is under way (or has handed over to the relaunch). A failed
    // attempt sets it back, so that a later intent may try again.
    bool flow_started = false;
    bool live_updater_enabled = false;
    std::optional<std::string> install_failure;
};

// The built-in record shown before setup hands over the live updater.
[[nodiscard]] UpdateAvailableDto offline_preview_record();
// The start value of the flow: the preview record, nothing pending.
[[nodiscard]] UpdateFlowState offline_preview_update();

// The intent rule: whether to fire, and the outcome.
struct IntentDecision {
    UpdateIntentOutcomeDto outcome = UpdateIntentOutcomeDto::StartedOffline;
    bool fire = false;
};
[[nodiscard]] IntentDecision apply_intent_rule(UpdateFlowState& state, UpdateIntentDto intent, bool runs_active);
// The idle-release rule: true when the hook is to be fired.
[[nodiscard]] bool apply_idle_release_rule(UpdateFlowState& state, bool runs_active);

// The internal error of a flow or hook that a throwing holder left poisoned.
inline constexpr std::string_view kFlowPoisoned = "updater state poisoned";

class UpdateFlow {
public:
    UpdateFlow() : state_(kFlowPoisoned, offline_preview_update()) {}
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // Runs `step` on the locked state. A step that throws poisons the flow.
    template <class F>
    auto with_state(F&& step) -> wire::CommandResult<std::invoke_result_t<F, UpdateFlowState&>> {
        return state_.with(std::forward<F>(step));
    }

    // Setup's hand-over: retires the preview record and marks the live updater
    // enabled. A poisoned flow is left as it is.
    void attach_live_updater();
    // Replaces the offered update; a check that found no release passes none.
    void set_available_update(std::optional<UpdateAvailableDto> record);
    // A failed attempt: the flow is no longer started and shows why.
    void record_install_failure(std::string text);

private:
    runtime::Guarded<UpdateFlowState> state_;
};

class InstallHook {
public:
    using Callable = std::function<void()>;

    InstallHook() = default;
    InstallHook(const InstallHook&) = delete;
    InstallHook& operator=(const InstallHook&) = delete;

    // Stores the hook, dropping any earlier one uncalled. Poisoned: the new
    // hook is dropped instead.
    void store(Callable hook);
    // Calls the stored hook under the lock; it stays stored. Nothing stored,
    // or poisoned: nothing happens. A hook that throws poisons the slot and
    // is reported to nobody. The hook must not use this object.
    void fire();
    [[nodiscard]] bool holds_hook();

private:
    runtime::Guarded<Callable> hook_{kFlowPoisoned};
};

}  // namespace tavrins::app::self_update
