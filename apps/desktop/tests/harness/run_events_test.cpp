#include "harness/run_events.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/harness_runtime.hpp"
#include "harness/run_records.hpp"
#include "harness/run_registry.hpp"
#include "harness/run_start.hpp"
#include "tavrins/adapters/claude_code.hpp"
#include "tavrins/adapters/event_window.hpp"
#include "tavrins/adapters/offline_replay.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;
using adapters::kFirstRunEventsKept;
using adapters::kLatestRunEventsKept;
using adapters::kMaxRunEventsKept;

constexpr std::size_t kTokens = 100'000;

// What a worker that reports many short steps writes: one text per line,
// then its result.
std::string many_steps(std::size_t steps) {
    std::string out;
    for (std::size_t i = 0; i < steps; ++i)
        out += fmt::format(R"({{"type":"assistant","message":{{"content":[{{"type":"text","text":"step {}"}}]}}}})"
                           "\n",
                           i);
    return out + R"({"type":"result","subtype":"success","is_error":false,"result":"done","num_turns":1})" + "\n";
}

// A runtime whose replay controller is the real Claude Code controller over
// a launcher that hands it the given output at once.
std::shared_ptr<HarnessRuntime> runtime_replaying(std::string output) {
    auto launcher = std::make_shared<adapters::ScriptedLauncher>(std::move(output), std::chrono::milliseconds(0));
    return build_harness_runtime(
        {[launcher](auto spec, auto) { return adapters::new_claude_code_controller(std::move(spec), launcher); },
         [launcher](auto spec) { return adapters::new_claude_code_controller(std::move(spec), launcher); }},
        false);
}

// Starts a run on the replay controller, registers it as a start does and
// waits (within a generous bound) until the controller has its outcome.
void start_and_finish(HarnessRuntime& runtime, const fs::path& cwd) {
    auto& controller = *runtime.offline_replay_controller;
    const auto thread = controller.create_session({"ws-1", {"."}, cwd.string()});
    ASSERT_TRUE(thread);
    adapters::StartRunSpec spec;
    spec.run_request.workspace_id = spec.consent.workspace_id = spec.session.workspace_id = "ws-1";
    spec.run_request.thread_id = spec.consent.thread_id = thread->value;
    spec.run_request.prompt = "Go through every step";
    const auto run = controller.start_run(*thread, spec);
    ASSERT_TRUE(run);
    RunRegistryEntry entry;
    entry.controller_run_id = run->value;
    entry.run_id = "run-1-2";
    entry.workspace_id = "ws-1";
    entry.harness_id = "claude-code";
    entry.event_channel = run_event_channel(run->value);
    ASSERT_TRUE(register_run(runtime, entry));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!adapters::is_terminal(controller.run_status(*run)->state)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not finish";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The kept events of a run of `total` events numbered from 0, whose event i
// had the detail "step i": the first and the latest in order, and between
// them one event that counts the rest.
void expect_window(const std::vector<HarnessRunEventDto>& events, std::size_t total) {
    ASSERT_EQ(events.size(), kMaxRunEventsKept);
    for (std::size_t i = 0; i < kFirstRunEventsKept; ++i) {
        EXPECT_EQ(events[i].sequence, i);
        EXPECT_EQ(events[i].detail, fmt::format("step {}", i));
    }
    const auto& told = events[kFirstRunEventsKept];
    EXPECT_EQ(told.kind, kEventsLeftOutKind);
    EXPECT_EQ(told.sequence, kFirstRunEventsKept);
    EXPECT_EQ(told.detail, events_left_out_text(total - kFirstRunEventsKept - kLatestRunEventsKept));
    for (std::size_t i = 0; i < kLatestRunEventsKept; ++i) {
        const auto& event = events[kFirstRunEventsKept + 1 + i];
        const std::size_t number = total - kLatestRunEventsKept + i;
        EXPECT_EQ(event.sequence, number);
        if (number + 1 < total) {
            EXPECT_EQ(event.detail, fmt::format("step {}", number));
        }
    }
}

TEST(RunEvents, ARunOfManyEventsKeepsItsFirstAndLatestInAnswerAndRecord) {
    testing::TempDir dir;
    auto runtime = runtime_replaying(many_steps(kTokens));
    start_and_finish(*runtime, dir.path());

    auto runs = run_registry_lookup(*runtime, dir.path(), std::nullopt);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    const auto& run = runs->front();
    EXPECT_EQ(run.state, RunStateDto::Completed);
    // Every step and the completion: kTokens + 1 events.
    expect_window(run.events, kTokens + 1);
    EXPECT_EQ(run.events.back().kind, "complete");
    EXPECT_EQ(run.events.back().sequence, kTokens);
    EXPECT_EQ(run.events[kFirstRunEventsKept].detail,
              "99001 events left out here; a run keeps its first 200 and its latest 800 events");

    // The answer to the page and the record on disk stay small, and the
    // record reads back as the run.
    const std::string answer = wire::to_json(HarnessListRunsResp{*runs, runs_ui_state(*runs)});
    EXPECT_LT(answer.size(), 100'000u);
    const fs::path record = dir.path() / "harness-runs" / "ws-1" / "run-1-2.json";
    EXPECT_LT(fs::file_size(record), 200'000u);
    EXPECT_EQ(wire::from_json<WorkerRunDto>(testing::read_file(record)), run);
}

// A record saved before runs were bounded still loads, with the same window
// in memory; the file itself is left as it was.
TEST(RunEvents, ARecordOfManyEventsFromBeforeLoadsBounded) {
    const auto record_of = [](std::size_t events) {
        WorkerRunDto record;
        record.workspace_id = "ws-1";
        record.run_id = fmt::format("run-{}", events);
        record.state = RunStateDto::Completed;
        for (std::size_t i = 0; i < events; ++i)
            record.events.push_back(
                {"claude-run-1", static_cast<std::uint32_t>(i), "token", fmt::format("step {}", i)});
        return record;
    };
    testing::TempDir store;
    for (const std::size_t events : {std::size_t{5'000}, kMaxRunEventsKept + 1})
        ASSERT_TRUE(save_run_record(store.path(), record_of(events)));
    const fs::path old_file = store.path() / "harness-runs" / "ws-1" / "run-5000.json";
    const std::string old_text = testing::read_file(old_file);

    auto loaded = load_run_records(store.path());
    ASSERT_EQ(loaded.size(), 2u);
    std::ranges::sort(loaded, {}, [](const auto& r) { return r.events.size(); });
    expect_window(loaded[0].events, 5'000);
    // A list as long as a kept one with the note of lines left out is kept
    // whole, so nothing already kept is counted again.
    EXPECT_EQ(loaded[1].events, record_of(kMaxRunEventsKept + 1).events);
    EXPECT_EQ(testing::read_file(old_file), old_text);
}

}  // namespace
}  // namespace tavrins::app::harness
