/*
 * Checks what happens between a request to run and a run that is going: choosing or reusing a
 * chat's controller session, the rules for model, effort, mode and title, and the start itself.
 * The session and rule tests call the helpers directly. The start tests go through
 * start_harness_run, once with a registry that refuses the run and once with a real child process,
 * and then ask the controller or the registry what became of it.
 */
#include "harness/run_start.hpp"

#include <cstdlib>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "harness/run_registry.hpp"
#include "harness_test_controller.hpp"
#include "tavrins/adapters/claude_code.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/no_free_descriptor.hpp"

namespace tavrins::app::harness {
namespace {

const WorkspaceFacts workspace{"ws-1", "Matter A", "/srv/store/workspaces/ws-1/source", "checkpoint-7"};

TEST(ChatSessions, NewChatThenReuseThenSwitchController) {
    testing::TestHarness h;
    // An empty chat id asks for a new chat, whose id ends in the runtime's counter, here 1. The
    // mint below therefore gets 2.
    auto first = chat_harness_session(*h.runtime, workspace, "claude-code", false, std::string());
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(first->chat_id, std::regex("chat-[0-9]+-1"))) << first->chat_id;
    EXPECT_EQ(first->controller_session_id, "claude-thread-1");
    EXPECT_EQ(mint_harness_id(*h.runtime, "run", 1700000000123),
              "run-1700000000123-2");  // one counter for chats and runs

    // This is a reference to the controller's latest spec, so these checks must stay ahead of any
    // call that creates another replay session.
    const auto& spec = h.replay->last_spec;
    EXPECT_EQ(spec.workspace_id, "ws-1");
    EXPECT_EQ(spec.write_roots, std::vector<std::string>{"."});
    EXPECT_EQ(spec.runtime_cwd, "/srv/store/workspaces/ws-1/source");
    EXPECT_EQ(spec.runtime_claims_tier, 1);
    EXPECT_EQ(spec.worker_label, "Matter A worker");
    EXPECT_EQ(spec.base_checkpoint_id, "checkpoint-7");

    // The same chat on the same controller gets its session back, and the count of sessions
    // created stays at 1.
    auto again = chat_harness_session(*h.runtime, workspace, "claude-code", false, first->chat_id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->controller_session_id, "claude-thread-1");
    EXPECT_EQ(h.replay->sessions_created, 1);

    // Switching to the live controller keeps the chat id but needs a session of its own there, as
    // a session belongs to one controller.
    auto live = chat_harness_session(*h.runtime, workspace, "claude-code", true, first->chat_id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->chat_id, first->chat_id);
    EXPECT_EQ(h.live->sessions_created, 1);

    // The chat was opened in "ws-1", so asking for it from another workspace is answered as if it
    // did not exist.
    auto elsewhere = chat_harness_session(*h.runtime, {"ws-2", "B", "/b", "c"}, "claude-code", true, first->chat_id);
    EXPECT_EQ(elsewhere.error(), wire::IpcErrorDto::not_found());

    // An id this runtime has not seen is accepted and kept, unlike one known to belong to another
    // workspace.
    auto unknown = chat_harness_session(*h.runtime, workspace, "claude-code", false, std::string("chat-restored-9"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->chat_id, "chat-restored-9");
}

TEST(RunStartRules, ModelEffortModeAndTitle) {
    EXPECT_EQ(resolve_run_model(" auto ", "other"), "claude-fable-5");
    EXPECT_EQ(resolve_run_model(" my-model ", "other"), "my-model");
    // The alias "opus" is replaced only for the "claude-code" harness, whose id is trimmed as
    // well. For another harness it passes through, while "auto" is replaced there too.
    EXPECT_EQ(resolve_run_model(" opus ", " claude-code "), "claude-fable-5");
    EXPECT_EQ(resolve_run_model("opus", "other"), "opus");

    // There are three levels, and the names above "high" share level 2. Matching is exact, with
    // neither the trimming that model names get nor any folding of case.
    const std::vector<std::pair<std::string, std::optional<std::uint8_t>>> efforts = {
        {"low", 0},        {"medium", 1},    {"high", 2},           {"max", 2},
        {"extra-high", 2}, {"ultracode", 2}, {"Low", std::nullopt}, {" low", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [text, want] : efforts) {
        auto level = parse_effort_level(text);
        if (want)
            EXPECT_EQ(level, *want) << text;
        else
            EXPECT_EQ(level.error(), wire::IpcErrorDto::gate_blocked()) << text;
    }
    EXPECT_EQ(parse_run_mode("plan"), adapters::PermissionModeSelector::Plan);
    EXPECT_EQ(parse_run_mode("fast"), adapters::PermissionModeSelector::SessionNamed);
    EXPECT_FALSE(parse_run_mode("Plan"));
    // With the last argument false, "ultracode" is refused whether it appears as the mode or as
    // the effort.
    EXPECT_FALSE(check_ultracode_gate("fast", "ultracode", false));
    EXPECT_FALSE(check_ultracode_gate("ultracode", "low", false));
    EXPECT_TRUE(check_ultracode_gate("ultracode", "ultracode", true));

    EXPECT_EQ(default_run_title("   \n"), "Untitled run");
    // Trimming comes before counting: with its two spaces the text has 66 characters, but the 64
    // that remain fit without dots.
    EXPECT_EQ(default_run_title(" " + std::string(64, 'a') + " "), std::string(64, 'a'));
    EXPECT_EQ(default_run_title(std::string(65, 'a')), std::string(64, 'a') + "...");
    // Each letter takes two bytes, so 65 of them are 130 bytes. The cut falls after 64 characters,
    // at byte 128; counting bytes would keep only 32 letters.
    std::string umlauts;
    for (int i = 0; i < 65; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(default_run_title(umlauts), umlauts.substr(0, 128) + "...");
}

TEST(RunStartRules, ConsentRefusalTextAndEventChannel) {
    const adapters::HarnessRunConsent blocked{
        adapters::HarnessRunConsent::Blocked{adapters::ConsentBlockReason::MissingReviewPacket, std::nullopt}};
    EXPECT_EQ(run_consent_blocked_error(blocked),
              wire::IpcErrorDto::internal(
                  "harness run consent blocked: Blocked { reason: MissingReviewPacket, policy_ref: None }"));
    EXPECT_EQ(run_event_channel("claude-run-3"), "harness://claude-run-3/events");
}

TEST(RunStart, AStartThatFailsAfterTheLaunchStopsTheChild) {
    testing::TestHarness h;
    // The registry refuses the new run only after the controller has started it.
    EXPECT_THROW((void)h.runtime->run_registry.with([](auto&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    HarnessStartRunReq req{"ws-1", "claude-code", "", "plan", "medium", false, "Summarise the file", std::nullopt};
    auto started = start_harness_run(*h.runtime, "/srv/store", workspace, req, AuthEnvironment{});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), wire::IpcErrorDto::internal("harness run registry poisoned"));
    // That the run is known to the controller shows it was launched, and Interrupted shows that
    // the failed start stopped it instead of leaving it unregistered and running.
    auto status = h.replay->run_status(adapters::RunId{"claude-run-1"});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, adapters::HarnessRunState::Interrupted);
}

// A live start the system cannot give a descriptor is refused with that
// reason, and the next start, once it can, runs to its end.
TEST(RunStart, ALiveStartShortOfDescriptorsIsRefusedWithTheReason) {
    testing::TempDir dir;
    const auto fake = dir.path() / "fake-claude";
    std::ofstream(fake) << "#!/bin/sh\necho '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"done\"}'\n";
    // A file made by ofstream has no execute permission, so without this the launch would fail for
    // the wrong reason.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    // The value is copied because the pointer from getenv may not outlive the setenv that follows,
    // and the last line of the test needs it.
    const std::string kept_path = std::getenv("PATH");
    ::setenv("PATH", (dir.path().string() + ":" + kept_path).c_str(), 1);
    // Builds the real controller and launcher but swaps in the fake program by its bare name, so
    // PATH must already lead to the test folder when the child environment is made.
    const auto live = [](adapters::ClaudeCodeLaunchSpec spec, adapters::RunEnded ended) {
        spec.executable = "fake-claude";
        return adapters::new_claude_code_controller(
            std::move(spec),
            std::make_shared<adapters::OsProgramLauncher>(adapters::claude_child_environment(),
                                                          adapters::OsLauncherLimits{}),
            std::move(ended));
    };
    auto runtime = build_harness_runtime({claude_code_controllers().over_launcher, live}, true);
    const WorkspaceFacts here{"ws-1", "Matter A", dir.path(), "checkpoint-7"};
    AuthEnvironment env;
    env.api_key_present = true;  // a live run
    const HarnessStartRunReq req{"ws-1", "claude-code", "", "fast", "medium", false, "Summarise", std::nullopt};

    // Declared outside the block so that the result outlives the guard, and the checks run once
    // descriptors can be opened again.
    wire::CommandResult<HarnessStartRunResp> refused;
    {
        const testing::NoFreeDescriptor none;
        refused = start_harness_run(*runtime, dir.path(), here, req, env);
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              wire::IpcErrorDto::internal("harness controller error: Harness(EndpointRejected { endpoint: None, why: "
                                          "\"SpawnFailed(\\\"start fake-claude: Too many open files\\\")\" })"));

    // The same request goes to the same runtime, so this also shows that the refused start left
    // nothing behind that blocks a later one.
    auto started = start_harness_run(*runtime, dir.path(), here, req, env);
    ASSERT_TRUE(started) << started.error().debug_form();
    EXPECT_TRUE(started->run.live_runtime);
    std::optional<WorkerRunDto> run;
    // The child ends in its own time, so the registry is polled until the run is no longer active.
    // A failed refresh makes value() throw rather than count as finished.
    testing::eventually([&] {
        run = resolve_live_runtime(*runtime, dir.path(), started->run_id).value();
        return !run->active;
    });
    EXPECT_EQ(run->state, RunStateDto::Completed);
    ::setenv("PATH", kept_path.c_str(), 1);
}

}  // namespace
}  // namespace tavrins::app::harness
