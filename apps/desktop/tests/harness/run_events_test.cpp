#include "harness/run_events.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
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
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/resident_memory.hpp"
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
        {[launcher](auto spec, auto, auto ended) {
             return adapters::new_claude_code_controller(std::move(spec), launcher, std::move(ended));
         },
         [launcher](auto spec, auto ended) {
             return adapters::new_claude_code_controller(std::move(spec), launcher, std::move(ended));
         }},
        false);
}

// Starts a run on one of the runtime's controllers and registers it as
// "run-1-2", as a start does.
adapters::RunId start_registered(HarnessRuntime& runtime, const fs::path& cwd, bool live) {
    auto& controller = live ? *runtime.live_controller : *runtime.offline_replay_controller;
    const auto thread = controller.create_session({"ws-1", {"."}, cwd.string()});
    EXPECT_TRUE(thread);
    adapters::StartRunSpec spec;
    spec.run_request.workspace_id = spec.consent.workspace_id = spec.session.workspace_id = "ws-1";
    spec.run_request.thread_id = spec.consent.thread_id = thread->value;
    spec.run_request.prompt = "Go through every step";
    const auto run = controller.start_run(*thread, spec);
    EXPECT_TRUE(run);
    RunRegistryEntry entry;
    entry.controller_run_id = run->value;
    entry.run_id = "run-1-2";
    entry.workspace_id = "ws-1";
    entry.harness_id = "claude-code";
    entry.event_channel = run_event_channel(run->value);
    entry.live_runtime = live;
    EXPECT_TRUE(register_run(runtime, entry));
    return *run;
}

// Starts a run on the replay controller and waits (within a generous bound)
// until the controller has its outcome.
void start_and_finish(HarnessRuntime& runtime, const fs::path& cwd) {
    const auto run = start_registered(runtime, cwd, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!adapters::is_terminal(runtime.offline_replay_controller->run_status(run)->state)) {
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
              "99001 events left out here; a run keeps its first 200 and its latest 800 events, at most 256 KiB and "
              "768 KiB of them");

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
    // One of long messages: fifteen of 1 MiB.
    WorkerRunDto long_messages = record_of(15);
    long_messages.run_id = "run-long";
    for (auto& event : long_messages.events) event.detail = std::string(1u << 20, 'w');
    ASSERT_TRUE(save_run_record(store.path(), long_messages));
    const fs::path old_file = store.path() / "harness-runs" / "ws-1" / "run-5000.json";
    const std::string old_text = testing::read_file(old_file);

    auto loaded = load_run_records(store.path());
    ASSERT_EQ(loaded.size(), 3u);
    std::ranges::sort(loaded, {}, [](const auto& r) { return r.events.size(); });
    // Each text cut to its bound; fifteen of them are within the run's.
    ASSERT_EQ(loaded[0].events.size(), 15u);
    for (const auto& event : loaded[0].events) {
        std::string cut(1u << 20, 'w');
        adapters::cut_event_text(cut);
        EXPECT_EQ(event.detail, cut);
    }
    expect_window(loaded[1].events, 5'000);
    // A list as long as a kept one with the note of lines left out is kept
    // whole, so nothing already kept is counted again.
    EXPECT_EQ(loaded[2].events, record_of(kMaxRunEventsKept + 1).events);
    EXPECT_EQ(testing::read_file(old_file), old_text);
}

// A stand-in CLI that writes an init line, what `writes` prints and a success
// result, as "claude" on the PATH of a runtime's live controller, whose runs'
// records go to the folder given; `ended` is told once a run's end is saved.
class StandInCli {
public:
    StandInCli(const fs::path& dir, const std::string& writes) : bin_(dir / "bin"), kept_path_(std::getenv("PATH")) {
        fs::create_directories(bin_);
        testing::write_file(bin_ / "claude",
                            "#!/bin/sh\n"
                            R"(echo '{"type":"system","subtype":"init","session_id":"s-1"}')"
                            "\n" +
                                writes + "\n" +
                                R"(echo '{"type":"result","subtype":"success","is_error":false,)"
                                R"("result":"Read every section.","num_turns":2,"duration_ms":900}')"
                                "\n");
        fs::permissions(bin_ / "claude", fs::perms::owner_all);
        ::setenv("PATH", (bin_.string() + ":" + kept_path_).c_str(), 1);
    }
    StandInCli(const StandInCli&) = delete;
    StandInCli& operator=(const StandInCli&) = delete;
    ~StandInCli() { ::setenv("PATH", kept_path_.c_str(), 1); }

    std::shared_ptr<HarnessRuntime> runtime(const fs::path& store_root, std::function<void()> ended) const {
        const auto live = [env = std::vector<std::string>{"PATH=" + bin_.string() + ":/usr/bin:/bin"}, ended](
                              adapters::ClaudeCodeLaunchSpec spec, adapters::RunEnded saved) {
            return adapters::new_claude_code_controller(
                std::move(spec), std::make_shared<adapters::OsProgramLauncher>(env, adapters::OsLauncherLimits{}),
                [saved, ended](const adapters::RunId& run) {
                    saved(run);
                    ended();
                });
        };
        return build_harness_runtime({claude_code_controllers().over_launcher, live}, true, store_root);
    }

private:
    fs::path bin_;
    std::string kept_path_;
};

// However much a run prints, it ends with its result, and what it costs
// stays within the run's bounds: the answer to the page, the record on disk
// and the memory the program took to read it (its peak beyond what it held
// before the run), here for 3,000,000 short messages (330 MB) and for 600 MB
// in messages of 16 MiB.
TEST(RunEvents, ALongRunCompletesWithinItsBoundsHoweverMuchItPrints) {
    struct Case {
        std::string what;
        std::string writes;      // the stand-in's lines between init and result
        std::uint64_t events;    // the run's, its completion included
        std::string first_text;  // the start of its first event's detail
    };
    const std::vector<Case> cases{
        {"3,000,000 short messages",
         R"(seq 1 3000000 | awk '{printf "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",)"
         R"(\"text\":\"ev %07d Absatz geprueft, Fristen vermerkt, Akte weiter\"}]}}\n", $1}')",
         3'000'001, "ev 0000001 Absatz geprueft"},
        {"600 MB in messages of 16 MiB",
         R"(i=0; while [ $i -lt 36 ]; do printf '{"type":"assistant","message":{"content":[{"type":"text","text":"';)"
         R"( head -c 16777216 /dev/zero | tr '\0' w; printf '"}]}}\n'; i=$((i+1)); done)",
         37, "wwww"},
    };
    constexpr std::size_t kBound = 2'000'000;
    constexpr std::size_t kMemoryBound = 128u << 20;
    for (const auto& c : cases) {
        testing::TempDir dir;
        const StandInCli cli(dir.path(), c.writes);
        std::promise<void> saved;
        auto runtime = cli.runtime(dir.path(), [&saved] { saved.set_value(); });
        const std::size_t held = testing::resident_bytes();
        testing::reset_peak_resident();
        (void)start_registered(*runtime, dir.path(), true);
        // Only a hang is bounded: a busy machine may take minutes for this.
        ASSERT_EQ(saved.get_future().wait_for(10 * testing::kPatience), std::future_status::ready) << c.what;
        const std::size_t peak = testing::peak_resident_bytes() - std::min(held, testing::peak_resident_bytes());
        EXPECT_LT(peak, kMemoryBound) << c.what;

        // Saved when it ended, no listing asked: the record is the run.
        const fs::path record = dir.path() / "harness-runs" / "ws-1" / "run-1-2.json";
        EXPECT_LT(fs::file_size(record), kBound) << c.what;
        auto runs = run_registry_lookup(*runtime, dir.path(), std::nullopt);
        ASSERT_TRUE(runs) << c.what;
        ASSERT_EQ(runs->size(), 1u) << c.what;
        const auto& run = runs->front();
        EXPECT_EQ(run.state, RunStateDto::Completed) << c.what;
        ASSERT_TRUE(run.closeout) << c.what;
        EXPECT_EQ(run.closeout->summary, "Read every section.") << c.what;
        EXPECT_EQ(wire::from_json<WorkerRunDto>(testing::read_file(record)), run) << c.what;
        EXPECT_LT(wire::to_json(HarnessListRunsResp{*runs, runs_ui_state(*runs)}).size(), kBound) << c.what;

        ASSERT_GE(run.events.size(), 3u) << c.what;
        EXPECT_TRUE(run.events.front().detail.starts_with(c.first_text)) << c.what;
        EXPECT_EQ(run.events.back().kind, "complete") << c.what;
        EXPECT_EQ(run.events.back().sequence, c.events - 1) << c.what;
        const auto told = std::ranges::find(run.events, kEventsLeftOutKind, &HarnessRunEventDto::kind);
        ASSERT_NE(told, run.events.end()) << c.what;
        const std::size_t left_out = (told + 1)->sequence - told->sequence;
        EXPECT_EQ(told->detail, events_left_out_text(left_out)) << c.what;
        EXPECT_EQ(run.events.size() - 1 + left_out, c.events) << c.what;
        for (const auto& event : run.events) EXPECT_LE(event.detail.size(), adapters::kMaxEventTextBytes) << c.what;
    }
}

}  // namespace
}  // namespace tavrins::app::harness
