/*
 * Checks how desktop runs are registered, refreshed, listed, cancelled and saved as record files.
 * The fixture tests register runs on a replay or a live test controller, change events and state
 * on that controller, and then read the runs back through the registry functions. Those calls ask
 * the controller for its present state and write records under the temporary store, so what a test
 * finds on disk depends on the calls before it. The tests at the end need no fixture and check the
 * event and closeout conversions by value.
 */
#include "harness/run_registry.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "harness/run_records.hpp"
#include "harness/run_start.hpp"
#include "harness_test_controller.hpp"
#include "tavrins/testing/files.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;
using adapters::HarnessRunState;
using adapters::RunEventKind;

// GoogleTest builds a new fixture for each test, so the store begins empty and the first run on
// either controller is "claude-run-1". Several expectations rely on that id.
class RunRegistry : public ::testing::Test {
protected:
    // Starts a run on one of the test controllers and registers it the way a
    // start does.
    RunRegistryEntry start(const std::string& run_id, bool live, double started_at, std::string workspace = "ws-1") {
        // The controller picked here must agree with live_runtime below: both controllers can hand
        // out the same run id, so the id alone does not tell which of them owns the run.
        auto& controller = live ? *h.live : *h.replay;
        auto controller_run = controller.start_run({"claude-thread-1"}, {});
        RunRegistryEntry entry;
        entry.controller_run_id = controller_run->value;
        entry.run_id = run_id;
        entry.workspace_id = std::move(workspace);
        entry.harness_id = "claude-code";
        entry.model_id = "claude-fable-5";
        entry.run_mode = "fast";
        entry.effort = "high";
        entry.thread_id = "chat-1-1";
        entry.title = "T";
        entry.event_channel = run_event_channel(entry.controller_run_id);
        entry.started_at_ms = started_at;
        entry.live_runtime = live;
        // A fatal ASSERT cannot be used here, since it only compiles in functions that return
        // void.
        EXPECT_TRUE(register_run(*h.runtime, entry));
        return entry;
    }
    // Records are filed by workspace and desktop run id, not by the controller's id: "run-1-2" in
    // "ws-1" is harness-runs/ws-1/run-1-2.json under the store.
    fs::path record_path(const std::string& run_id, const std::string& workspace = "ws-1") {
        return store.path() / "harness-runs" / workspace / (run_id + ".json");
    }
    fs::file_time_type written_at(const std::string& run_id) { return fs::last_write_time(record_path(run_id)); }

    testing::TestHarness h;
    testing::TempDir store;
};

TEST_F(RunRegistry, ActiveRunHasNoCloseoutAndFinishedRunIsSavedOnce) {
    const auto entry = start("run-1-2", false, 1000.0);
    auto running = resolve_live_runtime(*h.runtime, store.path(), "run-1-2");
    ASSERT_TRUE(running);
    EXPECT_EQ(running->state, RunStateDto::InProgress);
    EXPECT_TRUE(running->active);
    // A closeout belongs to a finished run. The counter checked next shows that the controller was
    // not even asked for one while the run was going.
    EXPECT_FALSE(running->closeout);
    EXPECT_EQ(h.replay->closeouts_collected, 0);
    EXPECT_EQ(running->event_channel, "harness://claude-run-1/events");

    h.replay->add_event(entry.controller_run_id, {RunEventKind::Token{"I'll inspect the file first."}});
    h.replay->add_event(entry.controller_run_id, {RunEventKind::ToolCall{"Read", "tu_01"}});
    h.replay->add_event(entry.controller_run_id, {RunEventKind::Complete{}});
    // The test controller is told of the end in two steps, the Complete event and the state, and
    // the result below is checked for both.
    h.replay->set_state(entry.controller_run_id, HarnessRunState::Completed);
    auto done = resolve_live_runtime(*h.runtime, store.path(), "run-1-2");
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->active);
    ASSERT_TRUE(done->closeout);
    // The cost travels as decimal digits in a string, in millionths of a dollar: "12340" is
    // 0.01234 dollars.
    EXPECT_EQ(done->closeout->cost_micro_usd, "12340");
    EXPECT_EQ(done->events.at(1).detail, "Read: tu_01");
    EXPECT_EQ(done->events.at(2).kind, "complete");
    EXPECT_EQ(done->events.at(2).detail, "Run completed");

    // The record is compared as a whole with what the caller got, so a field lost in writing or
    // reading the JSON fails here.
    auto saved = wire::from_json<WorkerRunDto>(testing::read_file(record_path("run-1-2")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, *done);

    // An identical refresh saves nothing: the file is not rewritten.
    fs::last_write_time(record_path("run-1-2"), fs::file_time_type{});
    ASSERT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    // Setting the file time back to the clock's epoch makes a rewrite visible without waiting,
    // because any write would move the time to the present.
    EXPECT_EQ(written_at("run-1-2"), fs::file_time_type{});
    // One more event with the same state saves again.
    h.replay->add_event(entry.controller_run_id, {RunEventKind::Artifact{"a"}});
    // The state is still Completed but the events go from three to four, so deciding by state
    // alone whether to save would miss this change.
    ASSERT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    EXPECT_NE(written_at("run-1-2"), fs::file_time_type{});
}

TEST_F(RunRegistry, FailedSaveIsLoggedAndTriedAgain) {
    start("run-1-2", false, 1000.0);
    // A plain file with the folder's name makes creating the folder fail. The temporary stream
    // closes at the end of the statement, so the file is in place before the refresh.
    std::ofstream(store.path() / "harness-runs") << "in the way";
    ::testing::internal::CaptureStderr();
    // A save that fails does not fail the refresh: the caller still gets the run, and the trouble
    // goes to stderr only.
    EXPECT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    const auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("harness run persistence failed for run-1-2: create run record folder: ")) << log;
    EXPECT_TRUE(log.ends_with("\n"));
    fs::remove(store.path() / "harness-runs");
    // The run has not changed since the failed save, so the record can only appear if that failure
    // was not marked as saved.
    ASSERT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    EXPECT_TRUE(fs::exists(record_path("run-1-2")));
}

TEST_F(RunRegistry, PoisonedMarksSaveEveryRefresh) {
    start("run-1-2", false, 1000.0);
    // An exception thrown inside with() reaches the caller and leaves the marks poisoned for later
    // users. The lambda names int as its return type because its body returns nothing to deduce
    // one from.
    EXPECT_THROW((void)h.runtime->run_persist_marks.with([](auto&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    ASSERT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    fs::last_write_time(record_path("run-1-2"), fs::file_time_type{});
    // Nothing changed since the refresh before, which with working marks would skip the write.
    // Without them the registry writes again rather than risk losing a change.
    ASSERT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    EXPECT_NE(written_at("run-1-2"), fs::file_time_type{});
}

TEST_F(RunRegistry, LiveAndReplayRunsWithOneControllerRunIdStayApart) {
    const auto replay = start("run-1-2", false, 1000.0);
    const auto live = start("run-1-3", true, 1000.0);
    ASSERT_EQ(replay.controller_run_id, live.controller_run_id);  // both "claude-run-1"
    // Only the live run fails. A lookup that matched on the controller run id alone would show
    // this state on the replay run too.
    h.live->set_state(live.controller_run_id, HarnessRunState::Failed);
    auto runs = run_registry_lookup(*h.runtime, store.path(), std::nullopt);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    // Both runs started at 1000.0, so the run id settles the order and the replay run comes first.
    EXPECT_EQ(runs->at(0).run_id, "run-1-2");
    EXPECT_EQ(runs->at(0).state, RunStateDto::InProgress);
    EXPECT_FALSE(runs->at(0).live_runtime);
    EXPECT_EQ(runs->at(1).state, RunStateDto::Failed);
    EXPECT_TRUE(runs->at(1).live_runtime);
}

TEST_F(RunRegistry, ListingMergesRestoredRunsFiltersAndSorts) {
    start("run-5-1", false, 5.0);
    start("run-9-2", false, 9.0, "ws-2");
    // Builds a run as it would come from a saved record: it has no controller run behind it, and
    // its title tells it from a registered one.
    auto restored = [](std::string ws, std::string id, double at) {
        WorkerRunDto r;
        r.workspace_id = std::move(ws);
        r.run_id = std::move(id);
        r.started_at_ms = at;
        r.state = RunStateDto::Interrupted;
        r.title = "restored";
        return r;
    };
    // "run-5-1" is also registered above, so the merge must yield it once, with the registered
    // entry taking precedence.
    ASSERT_TRUE(restore_runs(*h.runtime, {restored("ws-1", "run-5-1", 5.0), restored("ws-1", "run-b", 1.0),
                                          restored("ws-1", "run-a", 1.0), restored("ws-2", "run-c", 2.0)}));
    auto mine = run_registry_lookup(*h.runtime, store.path(), std::string("ws-1"));
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->size(), 3u);
    EXPECT_EQ(mine->at(0).run_id, "run-a");  // equal start times order by run id
    EXPECT_EQ(mine->at(1).run_id, "run-b");
    EXPECT_EQ(mine->at(2).run_id, "run-5-1");
    EXPECT_EQ(mine->at(2).title, "T");  // the live values win over the restored copy
    auto all = run_registry_lookup(*h.runtime, store.path(), std::nullopt);
    ASSERT_TRUE(all);
    // Two registered and four restored runs make six, less the one that is in both.
    EXPECT_EQ(all->size(), 5u);
    // The two registered runs are still in progress, which outweighs the three interrupted ones
    // left in the list.
    EXPECT_EQ(runs_ui_state(*all), wire::UiStateDto::Running);
}

TEST_F(RunRegistry, RunWithoutACloseoutIsListedFromItsLastSave) {
    const auto broken = start("run-1-2", false, 1.0);
    start("run-2-3", false, 2.0);
    // This refresh saves the run as in progress. It has to come before the closeout is withheld,
    // since it is the copy the listing falls back on.
    ASSERT_TRUE(resolve_live_runtime(*h.runtime, store.path(), "run-1-2"));
    h.replay->set_state(broken.controller_run_id, HarnessRunState::Completed);
    h.replay->withhold_closeout(broken.controller_run_id);

    auto own = resolve_live_runtime(*h.runtime, store.path(), "run-1-2");
    // Asked for by itself, the run reports the controller's error and no older copy is passed off
    // as current.
    ASSERT_FALSE(own);
    EXPECT_TRUE(own.error().message.starts_with("harness controller error: Harness(EndpointRejected"));
    ::testing::internal::CaptureStderr();
    // The listing treats the same error differently: it logs it and keeps going, so one broken run
    // does not hide the others.
    auto runs = run_registry_lookup(*h.runtime, store.path(), std::nullopt);
    const auto log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ(runs->at(0).state, RunStateDto::InProgress);  // as last saved
    EXPECT_TRUE(log.starts_with("harness run refresh failed for run-1-2: ")) << log;
}

TEST_F(RunRegistry, CancelInterruptsByTheDesktopRunId) {
    const auto entry = start("run-1-2", false, 1.0);
    ASSERT_TRUE(restore_runs(*h.runtime, {[] {
        WorkerRunDto r;
        r.run_id = "run-old";
        return r;
    }()}));
    EXPECT_EQ(cancel_harness_run(*h.runtime, store.path(), "run-old").error(), wire::IpcErrorDto::not_found());
    // The controller's own id, "claude-run-1", is not accepted in place of the desktop id.
    EXPECT_EQ(cancel_harness_run(*h.runtime, store.path(), entry.controller_run_id).error(),
              wire::IpcErrorDto::not_found());
    auto cancelled = cancel_harness_run(*h.runtime, store.path(), "run-1-2");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->run.state, RunStateDto::Interrupted);
    EXPECT_EQ(cancelled->run.events.at(0).detail, "Claude Code run interrupted");
    // The restored run was given no workspace and is still counted, so the list returned is not
    // narrowed to the cancelled run's workspace.
    EXPECT_EQ(cancelled->runs.size(), 2u);
    EXPECT_EQ(cancelled->ui_state, wire::UiStateDto::Success);
    // Cancelling again leaves the finished run alone.
    EXPECT_EQ(cancel_harness_run(*h.runtime, store.path(), "run-1-2")->run, cancelled->run);
}

TEST(RunEventToDto, MapsEveryKindAndCapsSequences) {
    using K = RunEventKind;
    // Each case holds an event, then the expected kind, detail and sequence. Sequences are capped
    // at 32 bits: 4294967295 passes unchanged, and 4294967296 stays at 4294967295 instead of
    // wrapping to 0. The LinesDropped pair covers the singular and plural wordings.
    const std::vector<std::tuple<adapters::RunEvent, std::string, std::string, std::uint32_t>> cases = {
        {{{"claude-run-1"}, {K::Token{"hi"}}, 0}, "token", "hi", 0},
        {{{"claude-run-1"}, {K::ToolCall{"Read", "tu_01"}}, 1}, "toolCall", "Read: tu_01", 1},
        {{{"claude-run-1"}, {K::Artifact{"a"}}, 2}, "artifact", "a", 2},
        {{{"claude-run-1"}, {K::WaitingForApproval{"w"}}, 4294967295ull}, "waitingForApproval", "w", 4294967295u},
        {{{"claude-run-1"}, {K::Complete{}}, 4294967296ull}, "complete", "Run completed", 4294967295u},
        {{{"claude-run-1"}, {K::Failed{"f"}}, 5}, "failed", "f", 5},
        {{{"claude-run-1"}, {K::LinesDropped{1, 70'000'022}}, 6},
         "linesDropped",
         "1 output line of 70000022 bytes was too long to keep and was dropped",
         6},
        {{{"claude-run-1"}, {K::LinesDropped{3, 90}}, 7},
         "linesDropped",
         "3 output lines too long to keep were dropped (the longest 90 bytes)",
         7},
    };
    for (const auto& [event, kind, detail, sequence] : cases) {
        const auto dto = run_event_to_dto(event);
        EXPECT_EQ(dto.run_id, "claude-run-1");
        EXPECT_EQ(dto.kind, kind);
        EXPECT_EQ(dto.detail, detail);
        EXPECT_EQ(dto.sequence, sequence);
    }
}

TEST(CloseoutToDto, CapsDurationAndWritesCostDigits) {
    adapters::RunCloseout c;
    c.summary = "s";
    // This is 8589934592, beyond 32 bits. Plain truncation would give 0, so the expected maximum
    // proves that the value is capped.
    c.duration_ms = 1ull << 33;
    c.cost_micro_usd = 0;
    c.review_packet_id = adapters::PacketId{"packet-1"};
    const auto dto = closeout_to_dto(c);
    EXPECT_EQ(dto.duration_ms, 4294967295u);
    EXPECT_EQ(dto.cost_micro_usd, "0");
    EXPECT_EQ(dto.review_packet_id, "packet-1");
    // A cost that is absent stays absent, which keeps it apart from the known cost of zero written
    // as "0" above.
    c.cost_micro_usd.reset();
    EXPECT_FALSE(closeout_to_dto(c).cost_micro_usd);
}

}  // namespace
}  // namespace tavrins::app::harness
