/*
 * Runs the harness commands as JSON calls on a real store, with the replay controller playing the
 * runs. A test starts a run, lists until it has settled, and compares answers, announced events
 * and the record files; a restart then shows what was read back from disk. A run has two ids: the
 * commands and records use the one that begins with "run-", while the controller's "claude-run-1"
 * appears in the event channel and in the run's own events.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "harness/harness_runtime.hpp"
#include "harness/records.hpp"
#include "tavrins/adapters/run.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;

// A real store with one workspace row and the replay (live switch off).
class HarnessCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        ::setenv("TAVRINS_HARNESS_LIVE", "0", 1);
        // The switch is set before the base SetUp, so whatever reads it there already finds it
        // off. It stays set until TearDown, which covers a restart within the test.
        WorkspaceFixture::SetUp();
        add_workspace_row("ws-1", "c1");
    }
    void TearDown() override { ::unsetenv("TAVRINS_HARNESS_LIVE"); }

    // `req` is pasted in as it stands and must be complete JSON; when empty, the call carries no
    // "req" field at all.
    testing::Outcome invoke(std::string name, std::string_view req = {}) {
        if (req.empty()) return call(std::move(name), "{}");
        return call(std::move(name), fmt::format(R"({{"req":{}}})", req));
    }
    // Without a thread the field is left out and the run opens a chat of its own; with one it
    // continues that chat. The comma belongs to the optional field, so the JSON is valid either
    // way.
    testing::Outcome start(std::string_view thread = {}) {
        const std::string thread_field = thread.empty() ? "" : fmt::format(R"(,"threadId":"{}")", thread);
        return invoke("harness_start_run",
                      fmt::format(R"({{"workspaceId":"ws-1","harnessId":"claude-code","modelId":"auto",)"
                                  R"("runMode":"fast","effort":"high","ultracodeEnabled":false,)"
                                  R"("promptRef":"Fix the guard"{}}})",
                                  thread_field));
    }
    // The runs of ws-1 once none is active any more.
    wire::Value settled_runs() {
        testing::Outcome listed;
        testing::eventually([&] {
            listed = invoke("harness_list_runs", R"({"workspaceId":"ws-1"})");
            return listed.value.find("uiState")->as_string() == "success";
        });
        return *listed.value.find("runs");
    }
    // A run's record is one JSON file named after its run id, in its workspace's folder.
    fs::path record_of(std::string_view run_id) {
        return store_root() / "harness-runs" / "ws-1" / fmt::format("{}.json", run_id);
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
    // In milliseconds this is September 2020, so a clock that gives seconds or zero fails.
    EXPECT_GT(started_at, 1.6e12);
    // A start at 1700000000000 ms would give "run-1700000000000-2".
    EXPECT_EQ(run_id, fmt::format("run-{}-2", static_cast<std::int64_t>(started_at)));
    EXPECT_EQ(run->find("modelId")->as_string(), "claude-fable-5");
    EXPECT_FALSE(run->find("liveRuntime")->as_bool());
    EXPECT_TRUE(run->find("events")->as_array().empty());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], fmt::format(R"(workspaceRuntimeEvent {{"kind":"harness_runs_changed","workspaceId":"ws-1",)"
                                       R"("runId":"{}","detail":"Harness run changed"}})",
                                       run_id));

    const auto settled = settled_runs();
    // Refers into `settled`, which has to live until the comparison after the restart.
    const auto& done = settled.as_array().at(0);
    EXPECT_EQ(done.find("state")->as_string(), "completed");
    // This local hides the fixture's events() for the rest of the test.
    const auto& events = done.find("events")->as_array();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(wire::to_compact_json(events[1]),
              R"({"runId":"claude-run-1","sequence":1,"kind":"toolCall","detail":"Read: tu_01"})");
    // The cost travels as text: 12340 millionths of a dollar are $0.01234.
    EXPECT_EQ(done.find("closeout")->find("costMicroUsd")->as_string(), "12340");
    EXPECT_TRUE(invoke("harness_list_runs", R"({"workspaceId":"other"})").value.find("runs")->as_array().empty());

    restart();
    auto restored = invoke("harness_list_runs", "{}");
    ASSERT_EQ(restored.value.find("runs")->as_array().size(), 1u);
    // Compares the whole run, so its events and closeout must come back from disk unchanged too.
    EXPECT_EQ(restored.value.find("runs")->as_array()[0], done);
    // A restored run has no controller behind it any more.
    EXPECT_EQ(invoke("harness_cancel_run", fmt::format(R"({{"runId":"{}"}})", run_id)).json(),
              R"({"kind":"notFound"})");
}

// A practice run finishes, nothing lists runs, the program stops cleanly
// and starts again: the run is listed as it finished, not as interrupted.
TEST_F(HarnessCommands, AFinishedRunIsRecordedFinishedThoughNothingListedItBeforeAStop) {
    const auto started = start();
    ASSERT_TRUE(started.resolved) << started.json();
    const std::string run_id = started.value.find("runId")->as_string();
    // Its controller's word, which saves nothing: no listing.
    auto& replay = *runtime_->harness->offline_replay_controller;
    // Asks the controller under its own run id. Waiting through settled_runs() would list, which
    // saves the finish and would hide a stop that fails to record it.
    ASSERT_TRUE(testing::eventually(
        [&] { return adapters::is_terminal(replay.run_status(adapters::RunId{"claude-run-1"})->state); }));
    restart();

    const auto listed = invoke("harness_list_runs", R"({"workspaceId":"ws-1"})");
    const auto& runs = listed.value.find("runs")->as_array();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].find("runId")->as_string(), run_id);
    EXPECT_EQ(runs[0].find("state")->as_string(), "completed");
    EXPECT_EQ(runs[0].find("closeout")->find("summary")->as_string(), "Added the missing guard clause.");
}

// The clock was an hour ahead while the first turns of a chat were made,
// and then set back: a turn made after the restart still comes after them,
// and a record from before the start sequence existed reads and comes first.
TEST_F(HarnessCommands, TurnsKeepTheOrderTheyWereMadeInWhenTheClockIsSetBack) {
    const auto first = start();
    ASSERT_TRUE(first.resolved) << first.json();
    const std::string chat = first.value.find("run")->find("threadId")->as_string();
    const std::string first_id = first.value.find("runId")->as_string();
    // Waits for the run to end before its record is edited, so a later save of a running run does
    // not overwrite the edit.
    ASSERT_EQ(settled_runs().as_array().size(), 1u);

    auto record = wire::from_json<WorkerRunDto>(testing::read_file(record_of(first_id)));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->start_sequence, 1u);
    // 3,600,000 ms are one hour; the older record below gets a second one.
    record->started_at_ms += 3'600'000.0;
    testing::write_file(record_of(first_id), wire::to_json_pretty(*record));
    // An older record, written without the sequence, stamped later still.
    record->run_id = "run-old";
    record->started_at_ms += 3'600'000.0;
    std::string old_form = wire::to_json_pretty(*record);
    const auto key = old_form.find("  \"startSequence\"");
    // Removes the whole line, from its indentation through its line break. Its comma goes with it,
    // so the rest stays valid JSON as long as this is not the object's last field.
    old_form.erase(key, old_form.find('\n', key) + 1 - key);
    testing::write_file(record_of("run-old"), old_form);
    restart();

    const auto next = start(chat);
    ASSERT_TRUE(next.resolved) << next.json();
    const std::string next_id = next.value.find("runId")->as_string();
    const auto runs = settled_runs();
    std::vector<std::string> order;
    for (const auto& run : runs.as_array()) order.push_back(run.find("runId")->as_string());
    // The order follows the sequences 0, 1 and 2, the exact reverse of the start times, which lie
    // about two hours, one hour and nothing ahead.
    EXPECT_EQ(order, (std::vector<std::string>{"run-old", first_id, next_id}));
    EXPECT_LT(runs.as_array()[2].find("startedAtMs")->as_float(), runs.as_array()[1].find("startedAtMs")->as_float());
    // A record without the field reads as 0, below the 1 that the first run was given.
    EXPECT_EQ(runs.as_array()[0].find("startSequence")->as_unsigned(), 0u);
    // Numbering goes on from the records read at the restart instead of beginning at 1 again.
    EXPECT_EQ(runs.as_array()[2].find("startSequence")->as_unsigned(), 2u);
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
    // One event from the start and one from each cancel: the second cancel changes no state but is
    // announced all the same.
    EXPECT_EQ(events().size(), 3u);
    // The controller's own id is not accepted in place of the run id.
    EXPECT_EQ(invoke("harness_cancel_run", R"({"runId":"claude-run-1"})").json(), R"({"kind":"notFound"})");
}

TEST_F(HarnessCommands, StartRefusals) {
    // Varies three fields and keeps the others valid, so a refusal comes from one of those three.
    const auto start_with = [&](std::string_view mode, std::string_view effort, std::string_view prompt) {
        return invoke("harness_start_run",
                      fmt::format(R"({{"workspaceId":"ws-1","harnessId":"claude-code","modelId":"auto","runMode":"{}",)"
                                  R"("effort":"{}","ultracodeEnabled":false,"promptRef":"{}"}})",
                                  mode, effort, prompt))
            .json();
    };
    // "ultracode" is no run mode, and modes and efforts are matched by case: "Plan" and "Low" are
    // refused where "plan" and "low" would do.
    EXPECT_EQ(start_with("ultracode", "high", "p"), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(start_with("Plan", "high", "p"), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(start_with("plan", "Low", "p"), R"({"kind":"gateBlocked"})");
    // Mode and effort are valid here, so the blank prompt gets as far as the controller, whose
    // refusal comes back as an internal error. The raw string needs the delimiter x because its
    // text contains `)"`.
    EXPECT_EQ(
        start_with("fast", "low", "  "),
        R"x({"kind":"internal","message":"harness controller error: Harness(EndpointRejected { endpoint: None, why: \"MissingPrompt\" })"})x");
    EXPECT_EQ(
        invoke("harness_start_run", R"({"workspaceId":"nope","harnessId":"claude-code","modelId":"","runMode":"fast",)"
                                    R"("effort":"low","ultracodeEnabled":false,"promptRef":"p"})")
            .json(),
        R"({"kind":"notFound"})");
    // A refused start must not announce a run.
    EXPECT_TRUE(events().empty());
}

TEST_F(HarnessCommands, LiveSwitchAndSettings) {
    EXPECT_EQ(invoke("harness_get_live_runtime").json(), R"({"enabled":false,"uiState":"success"})");
    EXPECT_EQ(invoke("harness_set_live_runtime", R"({"enabled":true})").json(),
              R"({"enabled":true,"uiState":"success"})");
    EXPECT_EQ(invoke("harness_get_live_runtime").json(), R"({"enabled":true,"uiState":"success"})");
    // A request without the field is refused and leaves the switch on, as the last check confirms.
    EXPECT_FALSE(invoke("harness_set_live_runtime", "{}").resolved);
    // The id is "claude-code"; "claude" counts as another harness, but its answer still reports
    // the switch.
    const auto status = invoke("harness_auth_status", R"({"harnessId":"claude","action":"probe"})");
    ASSERT_TRUE(status.resolved) << status.json();
    EXPECT_EQ(status.value.find("status")->as_string(), "unsupported");
    EXPECT_TRUE(status.value.find("liveOptIn")->as_bool());
}

}  // namespace
}  // namespace tavrins::app::harness
