// A run controller for tests of the desktop's harness bookkeeping: it keeps
// sessions and runs in memory and lets a test move a run's state, add events
// and withhold its closeout.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "harness/harness_runtime.hpp"
#include "tavrins/adapters/controller.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::testing {

// Sessions are merely counted and runs are not tied to them. A run changes only through
// `cancel_run` or the test controls, so a test decides each step itself. Calls may come from
// several threads, as each method that touches the shared state takes the lock.
class TestController final : public adapters::HarnessController {
public:
    // A new run is in progress, has no events and would hand out its closeout, so a test sets only
    // what should differ.
    struct Run {
        adapters::HarnessRunState state = adapters::HarnessRunState::InProgress;
        std::vector<adapters::RunEvent> events;
        bool closeout_ready = true;
    };

    adapters::AdapterId adapter_id() const override { return {"claude-code"}; }

    adapters::ControllerResult<adapters::ThreadId> create_session(const adapters::HarnessSessionSpec& spec) override {
        std::lock_guard lock(mutex_);
        last_spec = spec;
        ++sessions_created;
        // Numbers start at 1: the first session is "claude-thread-1".
        return adapters::ThreadId{"claude-thread-" + std::to_string(sessions_created)};
    }
    adapters::ControllerResult<adapters::RunId> start_run(const adapters::ThreadId&,
                                                          const adapters::StartRunSpec&) override {
        std::lock_guard lock(mutex_);
        // Counts the entries in the map, which are not removed, so ids don't repeat while the map
        // holds only ids made here. A test control called with an unknown id adds an entry too:
        // after one such call, the first started run is "claude-run-2".
        const std::string id = "claude-run-" + std::to_string(runs_.size() + 1);
        runs_[id] = Run{};
        return adapters::RunId{id};
    }
    adapters::ControllerResult<std::vector<adapters::SessionStatusRecord>> list_sessions() override { return {}; }
    adapters::ControllerResult<std::vector<adapters::RunStatusRecord>> list_runs(const adapters::ThreadId&) override {
        return {};
    }
    // Answers with an unknown session even for a thread that `create_session` has just returned,
    // since no sessions are stored.
    adapters::ControllerResult<adapters::SessionStatusRecord> session_status(const adapters::ThreadId& t) override {
        return std::unexpected(adapters::HarnessControllerError{adapters::HarnessControllerError::UnknownSession{t}});
    }
    adapters::ControllerResult<adapters::RunStatusRecord> run_status(const adapters::RunId& id) override {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(id.value);
        if (it == runs_.end()) return unknown(id);
        return adapters::RunStatusRecord{id, it->second.state};
    }
    adapters::ControllerResult<void> cancel_run(const adapters::RunId& id) override {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(id.value);
        if (it == runs_.end()) return unknown(id);
        // Cancelling a finished run succeeds but changes nothing, so its state and events survive.
        if (adapters::is_terminal(it->second.state)) return {};
        it->second.state = adapters::HarnessRunState::Interrupted;
        // Replaces the events collected so far instead of adding to them. What remains is a single
        // failure with sequence number 0.
        it->second.events = {
            adapters::RunEvent{id, {adapters::RunEventKind::Failed{"Claude Code run interrupted"}}, 0}};
        return {};
    }
    adapters::ControllerResult<adapters::RunCloseout> collect_closeout(const adapters::RunId& id) override {
        std::lock_guard lock(mutex_);
        // Counted before the run is looked up, so refused attempts count as well and a test can
        // see repeated tries.
        ++closeouts_collected;
        auto it = runs_.find(id.value);
        if (it == runs_.end()) return unknown(id);
        // Depends on the flag alone and not on the run's state: a run still in progress hands out
        // its closeout unless it was withheld.
        if (!it->second.closeout_ready)
            return std::unexpected(
                adapters::endpoint_rejected("Claude Code closeout is not ready for run: " + id.value));
        adapters::RunCloseout closeout;
        closeout.run_id = id;
        closeout.summary = "Added the missing guard clause.";
        closeout.result_text = closeout.summary;
        closeout.duration_ms = 4200;
        closeout.cost_micro_usd = 12340;
        return closeout;
    }
    adapters::ControllerResult<std::vector<adapters::RunEvent>> stream_events(const adapters::RunId& id) override {
        std::lock_guard lock(mutex_);
        auto it = runs_.find(id.value);
        if (it == runs_.end()) return unknown(id);
        // Returns a copy of the whole list on each call, not just what is new since the last one.
        return it->second.events;
    }

    // Test controls.
    void set_state(const std::string& id, adapters::HarnessRunState state) {
        std::lock_guard lock(mutex_);
        // Creates the run if the id is unknown, as the other two controls do, so a mistyped id
        // goes unreported.
        runs_[id].state = state;
    }
    void add_event(const std::string& id, adapters::RunEventKind kind) {
        std::lock_guard lock(mutex_);
        auto& run = runs_[id];
        // The sequence number is the list's size before the event is added: 0 for the first, 1 for
        // the second. After a cancel, which leaves one event, the next gets 1.
        run.events.push_back(adapters::RunEvent{{id}, std::move(kind), run.events.size()});
    }
    void withhold_closeout(const std::string& id) {
        std::lock_guard lock(mutex_);
        runs_[id].closeout_ready = false;
    }

    // These public fields are written under the lock but read by tests without it, so read them
    // only when no call can still be running.
    int sessions_created = 0;
    int closeouts_collected = 0;
    adapters::HarnessSessionSpec last_spec;

private:
    // Returns a bare `std::unexpected`, which converts to the result type of whichever method
    // returns it.
    static std::unexpected<adapters::HarnessControllerError> unknown(const adapters::RunId& id) {
        return std::unexpected(adapters::HarnessControllerError{adapters::HarnessControllerError::UnknownRun{id}});
    }
    std::mutex mutex_;
    std::map<std::string, Run> runs_;
};

// A runtime whose two controllers are test controllers.
struct TestHarness {
    // Both controllers have to be declared before `runtime`: members are initialized in this
    // order, and the lambdas passed to the runtime return them. The lambdas capture `this`, so the
    // object must stay in place while they can still be called.
    std::shared_ptr<TestController> replay = std::make_shared<TestController>();
    std::shared_ptr<TestController> live = std::make_shared<TestController>();
    std::shared_ptr<app::harness::HarnessRuntime> runtime = app::harness::build_harness_runtime(
        {[this](auto, auto, auto) { return replay; }, [this](auto, auto) { return live; }}, true);
};

}  // namespace tavrins::testing
