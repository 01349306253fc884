/*
 * Builds the harness runtime, refills it after a restart and picks the controller for a run.
 * Building makes the run saver first and then gives each of the two controllers a callback from
 * it, so that the end of a run reaches the saver. Restoring moves the start counter past the
 * loaded records, so it belongs before new runs are numbered. Afterwards callers read or flip the
 * live switch and ask for a controller with a run's own flag.
 */
#include "harness/harness_runtime.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "harness/run_saves.hpp"
#include "tavrins/adapters/claude_code.hpp"
#include "tavrins/adapters/model.hpp"
#include "tavrins/adapters/offline_replay.hpp"

namespace tavrins::app::harness {
namespace {

// Both sessions share every launch setting but the two references. The policy reference goes in
// twice, as the spec's own field and inside its one hook entry, so both name the same policy.
adapters::ClaudeCodeLaunchSpec launch_spec(std::string_view settings_ref, std::string_view hook_policy_ref) {
    adapters::ClaudeCodeLaunchSpec spec;
    spec.executable = "claude";
    spec.managed_settings_ref = settings_ref;
    spec.hook_policy_ref = hook_policy_ref;
    spec.model_id = adapters::kDefaultClaudeModel;
    spec.hooks = {adapters::HookEntry{std::string(hook_policy_ref), adapters::HookEvent::PreToolUse, 0}};
    spec.named_permission_mode = "acceptEdits";
    spec.extra_setting = std::nullopt;
    spec.mode_setting = 3;
    return spec;
}

}  // namespace

HarnessRuntime::~HarnessRuntime() {
    // Runs in the destructor body, while the registries and controllers still exist. A runtime
    // that was not made by the builder below may have no saver, hence the test.
    if (saves) saves->close();
}

ControllerFactory claude_code_controllers() {
    return {[](adapters::ClaudeCodeLaunchSpec spec, std::shared_ptr<adapters::ClaudeProcessLauncher> launcher,
               adapters::RunEnded ended) {
                return adapters::new_claude_code_controller(std::move(spec), std::move(launcher), std::move(ended));
            },
            [](adapters::ClaudeCodeLaunchSpec spec, adapters::RunEnded ended) {
                return adapters::new_live_claude_code_controller(std::move(spec), std::move(ended));
            }};
}

bool live_runtime_from_env(const char* value) {
    // Unset is tested first because strcmp must not be given null. The comparison is exact, so
    // "False" and "no" both leave the switch on.
    if (value == nullptr) return true;
    return std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

adapters::ClaudeCodeLaunchSpec offline_replay_session_spec() {
    return launch_spec("settings://desktop-offline-replay", "policy://desktop-offline-replay-hooks");
}

adapters::ClaudeCodeLaunchSpec live_session_spec() {
    return launch_spec("settings://desktop-live", "policy://desktop-live-hooks");
}

std::shared_ptr<HarnessRuntime> build_harness_runtime(const ControllerFactory& factory, bool live,
                                                      std::optional<std::filesystem::path> store_root) {
    auto runtime = std::make_shared<HarnessRuntime>();
    runtime->saves = std::make_shared<RunSaves>(*runtime, std::move(store_root));
    // The flag handed to the saver tells replay runs (false) from live ones (true), since both
    // controllers may use the same run id.
    runtime->offline_replay_controller = factory.over_launcher(
        offline_replay_session_spec(), adapters::make_offline_replay_launcher(), runtime->saves->on_run_ended(false));
    runtime->live_controller = factory.live(live_session_spec(), runtime->saves->on_run_ended(true));
    // Nothing else holds the runtime yet, so the switch cannot be poisoned.
    (void)runtime->live_runtime.with([live](bool& value) { value = live; });
    return runtime;
}

std::shared_ptr<HarnessRuntime> build_harness_config(const ControllerFactory& factory,
                                                     const std::filesystem::path& store_root) {
    return build_harness_runtime(factory, live_runtime_from_env(std::getenv("TAVRINS_HARNESS_LIVE")), store_root);
}

wire::CommandResult<void> restore_runs(HarnessRuntime& runtime, const std::vector<WorkerRunDto>& records) {
    // An empty range has no maximum: `std::ranges::max` on one is undefined behaviour.
    if (records.empty()) return {};
    const auto last = std::ranges::max(records, {}, &WorkerRunDto::start_sequence).start_sequence;
    // Raises the counter but does not lower it. Restored sequences 4, 9 and 7 give 9, so a counter
    // at 1 moves to 10, while one already at 12 stays.
    if (last >= runtime.next_start_sequence.load()) runtime.next_start_sequence.store(last + 1);
    return runtime.restored_run_registry.with([&](auto& restored) {
        for (const auto& record : records) restored.insert_or_assign(record.run_id, record);
    });
}

wire::CommandResult<bool> get_live_runtime(HarnessRuntime& runtime) {
    return runtime.live_runtime.with([](bool& value) { return value; });
}

wire::CommandResult<HarnessLiveRuntimeResp> set_live_runtime(HarnessRuntime& runtime, bool enabled) {
    // The answer is built under the lock, so it reports the value this call set and not one from a
    // concurrent call.
    return runtime.live_runtime.with([enabled](bool& value) {
        value = enabled;
        return HarnessLiveRuntimeResp{value, wire::UiStateDto::Success};
    });
}

wire::CommandResult<std::shared_ptr<adapters::HarnessController>> select_run_controller(const HarnessRuntime& runtime,
                                                                                        bool live) {
    // A hosted location overrides the live flag. Without its controller the call fails rather than
    // fall back to a local one.
    if (runtime.hosted_runtime_location) {
        if (!runtime.hosted_controller)
            return std::unexpected(wire::IpcErrorDto::internal("hosted runtime location requires hosted controller"));
        return runtime.hosted_controller;
    }
    return live ? runtime.live_controller : runtime.offline_replay_controller;
}

}  // namespace tavrins::app::harness
