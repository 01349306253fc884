#include "harness/run_saves.hpp"

#include <gtest/gtest.h>

#include "harness/run_records.hpp"
#include "harness/run_registry.hpp"
#include "harness/run_start.hpp"
#include "harness_test_controller.hpp"

namespace tavrins::app::harness {
namespace {

using adapters::HarnessRunState;

// What changed of a run since it was last saved, with nothing listing it
// and no end told, is saved when the runtime goes at the stop: each run of
// this process as its controller has it then.
TEST(RunSaves, AStopSavesEveryRunAsItsControllerHasIt) {
    testing::TempDir store;
    auto replay = std::make_shared<testing::TestController>();
    auto live = std::make_shared<testing::TestController>();
    auto runtime = build_harness_runtime({[&](auto, auto, auto) { return replay; }, [&](auto, auto) { return live; }},
                                         false, store.path());
    for (const auto& [run_id, ends] : {std::pair{"run-1-2", true}, std::pair{"run-3-4", false}}) {
        const auto controller_run = replay->start_run({"claude-thread-1"}, {});
        RunRegistryEntry entry;
        entry.controller_run_id = controller_run->value;
        entry.run_id = run_id;
        entry.workspace_id = "ws-1";
        entry.event_channel = run_event_channel(entry.controller_run_id);
        ASSERT_TRUE(register_run(*runtime, entry));
        // Saved once as it started, as a start does.
        ASSERT_TRUE(resolve_live_runtime(*runtime, store.path(), run_id));
        if (!ends) continue;
        replay->add_event(controller_run->value, {adapters::RunEventKind::Complete{}});
        replay->set_state(controller_run->value, HarnessRunState::Completed);
    }
    runtime.reset();

    auto loaded = load_run_records(store.path());
    ASSERT_EQ(loaded.size(), 2u);
    std::ranges::sort(loaded, {}, &WorkerRunDto::run_id);
    EXPECT_EQ(loaded[0].state, RunStateDto::Completed);
    ASSERT_EQ(loaded[0].events.size(), 1u);
    EXPECT_EQ(loaded[0].events[0].kind, "complete");
    ASSERT_TRUE(loaded[0].closeout);
    // Still going at the stop: it comes back interrupted.
    EXPECT_EQ(loaded[1].state, RunStateDto::Interrupted);
}

}  // namespace
}  // namespace tavrins::app::harness
