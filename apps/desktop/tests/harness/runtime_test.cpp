/*
 * Checks which controller a harness run gets and how failures reach the caller. A runtime is built
 * from a pair of callbacks, replay first and live second, and holds a switch that starts from the
 * environment and can be changed in memory. Selection follows the flag passed for the run, not
 * that switch. Guarded members are then poisoned one at a time to show which operations read them
 * and which text comes back.
 */
#include "harness/harness_runtime.hpp"

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "harness/run_registry.hpp"
#include "harness/run_start.hpp"
#include "harness_test_controller.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::app::harness {
namespace {

using testing::TestHarness;

TEST(LiveRuntimeSwitch, OffOnlyForExactlyZeroOrFalse) {
    // The match is exact: "0" and "false" turn the switch off, while other case, a stray space, ""
    // and even "no" leave it on. The null entry stands for a variable that is not set.
    const std::vector<std::pair<const char*, bool>> cases = {
        {nullptr, true}, {"0", false}, {"false", false}, {"False", true}, {"FALSE", true}, {" 0", true},
        {"0 ", true},    {"", true},   {"no", true},     {"off", true},   {"1", true},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(live_runtime_from_env(value), want) << (value ? value : "unset");
}

TEST(LiveRuntimeSwitch, BuildReadsTheEnvironmentAndSetChangesMemoryOnly) {
    TestHarness h;
    const ControllerFactory factory{[&](auto, auto, auto) { return h.replay; }, [&](auto, auto) { return h.live; }};
    const testing::TempDir store;
    ::setenv("TAVRINS_HARNESS_LIVE", "false", 1);
    // The variable must be set before this call, since the build reads it. It is removed right
    // after, so the second config below sees it unset.
    auto off = build_harness_config(factory, store.path());
    ::unsetenv("TAVRINS_HARNESS_LIVE");
    // The variable is already gone here, yet this config still answers false: the value was read
    // once, at build time.
    EXPECT_EQ(get_live_runtime(*off), false);
    EXPECT_EQ(get_live_runtime(*build_harness_config(factory, store.path())), true);

    auto stored = set_live_runtime(*off, true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (HarnessLiveRuntimeResp{true, wire::UiStateDto::Success}));
    EXPECT_EQ(get_live_runtime(*off), true);
}

TEST(HarnessRuntime, BuildsBothControllersFromTheirSpecs) {
    std::vector<adapters::ClaudeCodeLaunchSpec> seen;
    std::shared_ptr<adapters::ClaudeProcessLauncher> launcher;
    auto controller = std::make_shared<testing::TestController>();
    // Both callbacks append to the same vector, so the order of the entries shows the order of the
    // calls. The launcher passed to the replay callback is kept and run below.
    auto runtime = build_harness_runtime({[&](auto spec, auto l, auto) {
                                              seen.push_back(spec);
                                              launcher = l;
                                              return controller;
                                          },
                                          [&](auto spec, auto) {
                                              seen.push_back(spec);
                                              return controller;
                                          }},
                                         true);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].managed_settings_ref, "settings://desktop-offline-replay");
    EXPECT_EQ(seen[0].hooks.at(0).policy_ref, "policy://desktop-offline-replay-hooks");
    EXPECT_EQ(seen[1].managed_settings_ref, "settings://desktop-live");
    EXPECT_EQ(seen[1].hook_policy_ref, "policy://desktop-live-hooks");
    for (const auto& spec : seen) {
        EXPECT_EQ(spec.executable, "claude");
        EXPECT_EQ(spec.model_id, "claude-fable-5");
        EXPECT_EQ(spec.named_permission_mode, "acceptEdits");
        EXPECT_EQ(spec.mode_setting, 3);
        EXPECT_EQ(spec.hooks.at(0).setting, 0);
    }
    ASSERT_TRUE(launcher);
    const auto output = std::make_shared<adapters::FirstOutputBytes>(1u << 20);
    auto child = launcher->spawn({}, output);
    // The output is counted after the child has ended, as a count taken earlier could fall short
    // of the 912 bytes.
    ASSERT_TRUE((*child)->wait());
    EXPECT_EQ(output->taken().size(), 912u);
    EXPECT_FALSE(runtime->hosted_runtime_location);
}

TEST(HarnessRuntime, SelectsByTheRunsFlagNotTheSwitch) {
    TestHarness h;
    // The switch is set to the opposite of the flag in both halves, so a selection that read the
    // switch would return the other controller.
    ASSERT_TRUE(set_live_runtime(*h.runtime, false));
    EXPECT_EQ(*select_run_controller(*h.runtime, true), h.live);
    ASSERT_TRUE(set_live_runtime(*h.runtime, true));
    EXPECT_EQ(*select_run_controller(*h.runtime, false), h.replay);
    // With a hosted location set, selection for a live run fails even though a live controller is
    // present.
    h.runtime->hosted_runtime_location = "https://hosted.example";
    EXPECT_EQ(select_run_controller(*h.runtime, true).error().message,
              "hosted runtime location requires hosted controller");
}

TEST(HarnessRuntime, MapsControllerErrors) {
    using H = adapters::HarnessControllerError;
    EXPECT_EQ(runtime::into_ipc_error(H{H::UnknownRun{{"claude-run-1"}}}), wire::IpcErrorDto::not_found());
    EXPECT_EQ(runtime::into_ipc_error(H{H::UnknownSession{{"claude-thread-1"}}}), wire::IpcErrorDto::not_found());
    EXPECT_EQ(runtime::into_ipc_error(H{H::UnsupportedOp{adapters::ControllerOperation::CancelRun}}),
              wire::IpcErrorDto::gate_blocked());
    EXPECT_EQ(runtime::into_ipc_error(H{H::InvalidCloseout{adapters::CloseoutViolation::EmptySummary}}),
              wire::IpcErrorDto::gate_blocked());
    // An endpoint rejection becomes an internal error whose message spells out the whole error,
    // with the reason quoted inside it.
    EXPECT_EQ(runtime::into_ipc_error(
                  adapters::endpoint_rejected("Claude Code session already has active run: claude-run-1")),
              wire::IpcErrorDto::internal("harness controller error: Harness(EndpointRejected { endpoint: None, why: "
                                          "\"Claude Code session already has active run: claude-run-1\" })"));
}

// Leaves a guarded member poisoned by throwing while its value is held. The exception still
// reaches the caller, where EXPECT_THROW takes it; later operations on the member report an error
// instead of a value.
template <class T>
void poison(runtime::Guarded<T>& member) {
    EXPECT_THROW((void)member.with([](T&) -> int { throw std::runtime_error("holder failed"); }), std::runtime_error);
}

TEST(HarnessRuntime, PoisonedMembersReportTheirOwnText) {
    const std::filesystem::path store = "/nonexistent-store";
    const WorkspaceFacts workspace{"ws", "Matter", "/srv/ws/source", "checkpoint-1"};
    {
        TestHarness h;
        poison(h.runtime->live_runtime);
        EXPECT_EQ(get_live_runtime(*h.runtime).error().message, "harness live-runtime setting poisoned");
        EXPECT_EQ(set_live_runtime(*h.runtime, true).error().message, "harness live-runtime setting poisoned");
        EXPECT_TRUE(run_registry_lookup(*h.runtime, store, std::nullopt));  // other members unaffected
    }
    {
        TestHarness h;
        poison(h.runtime->run_registry);
        EXPECT_EQ(run_registry_lookup(*h.runtime, store, std::nullopt).error().message,
                  "harness run registry poisoned");
        // No run-1 was registered, but the poisoned registry is reported rather than an unknown
        // run.
        EXPECT_EQ(cancel_harness_run(*h.runtime, store, "run-1").error().message, "harness run registry poisoned");
        EXPECT_EQ(register_run(*h.runtime, {}).error().message, "harness run registry poisoned");
    }
    {
        TestHarness h;
        poison(h.runtime->restored_run_registry);
        // The same lookup as in the block above, now failing with the other text: it consults both
        // registries and names the one that is poisoned.
        EXPECT_EQ(run_registry_lookup(*h.runtime, store, std::nullopt).error().message,
                  "restored run registry poisoned");
        EXPECT_EQ(restore_runs(*h.runtime, {WorkerRunDto{}}).error().message, "restored run registry poisoned");
    }
    {
        TestHarness h;
        poison(h.runtime->chat_session_registry);
        EXPECT_EQ(chat_harness_session(*h.runtime, workspace, "claude-code", false, "chat-1").error().message,
                  "harness session registry poisoned");
        EXPECT_EQ(chat_harness_session(*h.runtime, workspace, "claude-code", false, std::nullopt).error().message,
                  "harness session registry poisoned");
    }
}

}  // namespace
}  // namespace tavrins::app::harness
