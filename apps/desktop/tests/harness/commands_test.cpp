#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "harness/harness_runtime.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real store with one workspace row and the replay (live switch off).
class HarnessCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        ::setenv("TAVRINS_HARNESS_LIVE", "0", 1);
        WorkspaceFixture::SetUp();
        add_workspace_row("ws-1", "c1");
    }
    void TearDown() override { ::unsetenv("TAVRINS_HARNESS_LIVE"); }

    testing::Outcome invoke(std::string name, std::string_view req = {}) {
        if (req.empty()) return call(std::move(name), "{}");
        return call(std::move(name), fmt::format(R"({{"req":{}}})", req));
    }
    testing::Outcome start() {
        return invoke("harness_start_run",
                      R"({"workspaceId":"ws-1","harnessId":"claude-code","modelId":"auto",)"
                      R"("runMode":"fast","effort":"high","ultracodeEnabled":false,"promptRef":"Fix the guard"})");
    }
};

TEST_F(HarnessCommands, AReplayRunStreamsToItsEndAndSurvivesARestart) {
    auto started = start();
    ASSERT_TRUE(started.resolved) << started.json();
    const auto& resp = started.value;
    const std::string run_id = resp.find("runId")->as_string();
    EXPECT_TRUE(run_id.starts_with("run-") && run_id.ends_with("-2")) << run_id;  // the chat drew 1
    EXPECT_EQ(resp.find("eventChannel")->as_string(), "harness://claude-run-1/events");
    EXPECT_EQ(resp.find("uiState")->as_string(), "running");
    const auto* run = resp.find("run");
    EXPECT_EQ(run->find("state")->as_string(), "inProgress");
    // The id's stamp and the start time are one reading of the runtime clock.
    const double started_at = run->find("startedAtMs")->as_float();
    EXPECT_GT(started_at, 1.6e12);
    EXPECT_EQ(run_id, fmt::format("run-{}-2", static_cast<std::int64_t>(started_at)));
    EXPECT_EQ(run->find("modelId")->as_string(), "claude-fable-5");
    EXPECT_FALSE(run->find("liveRuntime")->as_bool());
    EXPECT_TRUE(run->find("events")->as_array().empty());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], fmt::format(R"(workspaceRuntimeEvent {{"kind":"harness_runs_changed","workspaceId":"ws-1",)"
                                       R"("runId":"{}","detail":"Harness run changed"}})",
                                       run_id));

    testing::Outcome listed;
    for (int i = 0; i < 300; ++i) {
        listed = invoke("harness_list_runs", R"({"workspaceId":"ws-1"})");
        if (listed.value.find("uiState")->as_string() == "success") break;
        std::this_thread::sleep_for(10ms);
    }
    const auto& done = listed.value.find("runs")->as_array().at(0);
    EXPECT_EQ(done.find("state")->as_string(), "completed");
    const auto& events = done.find("events")->as_array();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(wire::to_compact_json(events[1]),
              R"({"runId":"claude-run-1","sequence":1,"kind":"toolCall","detail":"Read: tu_01"})");
    EXPECT_EQ(done.find("closeout")->find("costMicroUsd")->as_string(), "12340");
    EXPECT_TRUE(invoke("harness_list_runs", R"({"workspaceId":"other"})").value.find("runs")->as_array().empty());

    restart();
    auto restored = invoke("harness_list_runs", "{}");
    ASSERT_EQ(restored.value.find("runs")->as_array().size(), 1u);
    EXPECT_EQ(restored.value.find("runs")->as_array()[0], done);
    // A restored run has no controller behind it any more.
    EXPECT_EQ(invoke("harness_cancel_run", fmt::format(R"({{"runId":"{}"}})", run_id)).json(),
              R"({"kind":"notFound"})");
}

TEST_F(HarnessCommands, CancelInterruptsTheReplayAndAnnouncesIt) {
    const auto started = start();
    const std::string run_id = started.value.find("runId")->as_string();
    for (int round = 0; round < 2; ++round) {  // a second cancel succeeds too
        auto cancelled = invoke("harness_cancel_run", fmt::format(R"({{"runId":"{}"}})", run_id));
        ASSERT_TRUE(cancelled.resolved) << cancelled.json();
        EXPECT_EQ(cancelled.value.find("run")->find("state")->as_string(), "interrupted");
        EXPECT_EQ(cancelled.value.find("uiState")->as_string(), "success");
    }
    EXPECT_EQ(events().size(), 3u);
    EXPECT_EQ(invoke("harness_cancel_run", R"({"runId":"claude-run-1"})").json(), R"({"kind":"notFound"})");
}

TEST_F(HarnessCommands, StartRefusals) {
    const auto start_with = [&](std::string_view mode, std::string_view effort, std::string_view prompt) {
        return invoke("harness_start_run",
                      fmt::format(R"({{"workspaceId":"ws-1","harnessId":"claude-code","modelId":"auto","runMode":"{}",)"
                                  R"("effort":"{}","ultracodeEnabled":false,"promptRef":"{}"}})",
                                  mode, effort, prompt))
            .json();
    };
    EXPECT_EQ(start_with("ultracode", "high", "p"), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(start_with("Plan", "high", "p"), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(start_with("plan", "Low", "p"), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(
        start_with("fast", "low", "  "),
        R"x({"kind":"internal","message":"harness controller error: Harness(EndpointRejected { endpoint: None, why: \"MissingPrompt\" })"})x");
    EXPECT_EQ(
        invoke("harness_start_run", R"({"workspaceId":"nope","harnessId":"claude-code","modelId":"","runMode":"fast",)"
                                    R"("effort":"low","ultracodeEnabled":false,"promptRef":"p"})")
            .json(),
        R"({"kind":"notFound"})");
    EXPECT_TRUE(events().empty());
}

TEST_F(HarnessCommands, LiveSwitchAndSettings) {
    EXPECT_EQ(invoke("harness_get_live_runtime").json(), R"({"enabled":false,"uiState":"success"})");
    EXPECT_EQ(invoke("harness_set_live_runtime", R"({"enabled":true})").json(),
              R"({"enabled":true,"uiState":"success"})");
    EXPECT_EQ(invoke("harness_get_live_runtime").json(), R"({"enabled":true,"uiState":"success"})");
    EXPECT_FALSE(invoke("harness_set_live_runtime", "{}").resolved);
    const auto status = invoke("harness_auth_status", R"({"harnessId":"claude","action":"probe"})");
    ASSERT_TRUE(status.resolved) << status.json();
    EXPECT_EQ(status.value.find("status")->as_string(), "unsupported");
    EXPECT_TRUE(status.value.find("liveOptIn")->as_bool());
}

}  // namespace
}  // namespace tavrins::app::harness
