// Starts the system refuses: no thread, no process, no descriptor to spare.
// Each refuses the run with that reason, ends what it had started, and the
// next run goes through as if nothing had happened.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "start_refusal_seam.hpp"
#include "tavrins/adapters/child_process.hpp"
#include "tavrins/adapters/claude_code.hpp"
#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/no_free_descriptor.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::adapters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::NoFreeDescriptor;
using testing::RefusedStarts;

// No child of this process is left, not even one waiting to be reaped.
bool no_child_left() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Gives each test a temporary directory with a fake-claude script and a workspace, and puts the
// script's directory first in the process's PATH for as long as the test runs.
class StartRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "bin");
        fs::create_directories(dir.path() / "ws");
        const auto fake = dir.path() / "bin" / "fake-claude";
        // With "hold" as its second argument the script becomes a sleep of 300 seconds, so a run
        // left behind would still be there when no_child_left looks. With another prompt it prints
        // one success line and ends.
        std::ofstream(fake) << "#!/bin/sh\n"
                               "[ \"$2\" = hold ] && exec sleep 300\n"
                               "echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"done\"}'\n";
        fs::permissions(fake, fs::perms::owner_all);
        // Copied into a string, since the setenv that follows may invalidate what getenv returned.
        kept_path_ = std::getenv("PATH");
        ::setenv("PATH", ((dir.path() / "bin").string() + ":" + kept_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", kept_path_.c_str(), 1); }

    std::shared_ptr<HarnessController> controller() {
        ClaudeCodeLaunchSpec spec{
            "fake-claude", "settings://t", "policy://t", "claude-fable-5", {HookEntry{"policy://t"}}, "acceptEdits"};
        return new_claude_code_controller(std::move(spec),
                                          std::make_shared<OsProgramLauncher>(env, OsLauncherLimits{}));
    }
    ThreadId session(HarnessController& c) { return *c.create_session({"ws-1", {"."}, (dir.path() / "ws").string()}); }
    // The ids agree across request, consent and session, and the workspace is the one session()
    // opens. The thread id is written out, so a spec suits a controller with a single session.
    static StartRunSpec run_spec(std::string prompt) {
        StartRunSpec spec;
        spec.run_request.workspace_id = spec.consent.workspace_id = spec.session.workspace_id = "ws-1";
        spec.run_request.thread_id = spec.consent.thread_id = "claude-thread-1";
        spec.run_request.prompt = std::move(prompt);
        return spec;
    }
    // Polls until the state is terminal, then reads it again, so the caller compares the state
    // itself and not just that the run ended.
    static HarnessRunState finished(HarnessController& c, const RunId& run) {
        testing::eventually([&] { return is_terminal(c.run_status(run)->state); });
        return c.run_status(run)->state;
    }
    // The next run of the session goes through to its result.
    static void next_run_completes(HarnessController& c, const ThreadId& thread, const std::string& after) {
        const auto next = c.start_run(thread, run_spec("hello"));
        ASSERT_TRUE(next) << after;
        EXPECT_EQ(finished(c, *next), HarnessRunState::Completed) << after;
    }
    // The diagnostic quotes the reason inside an already quoted string, hence the backslashes: for
    // the reason x it ends in why: "SpawnFailed(\"x\")" }).
    static std::string spawn_failed(const std::string& why) {
        return R"x(Harness(EndpointRejected { endpoint: None, why: "SpawnFailed(\")x" + why + R"x(\")" }))x";
    }

    testing::TempDir dir;
    // This PATH lacks the fixture's bin, so finding fake-claude rests on the process's own PATH,
    // which SetUp extends.
    const std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    std::string kept_path_;
};

TEST_F(StartRefusal, ARunWithoutAThreadOrAProcessIsRefusedWithTheReason) {
    constexpr std::string_view kAgain = "Resource temporarily unavailable";
    struct Case {
        std::string what;
        int threads;  // let through before the refusal; -1: all
        int spawns;
        std::string why;
    };
    // The thread counts follow the order of a start: output reader, error output reader, monitor.
    // Letting 2 through gives both readers their threads and refuses the monitor. The first row
    // refuses the process alone.
    const std::vector<Case> cases{
        {"the process", -1, 0, fmt::format("start fake-claude: {}", kAgain)},
        {"its output's reader", 0, -1, fmt::format("start fake-claude: no thread for its output: {}", kAgain)},
        {"its error output's reader", 1, -1, fmt::format("start fake-claude: no thread for its output: {}", kAgain)},
        {"the run's monitor", 2, -1, fmt::format("start fake-claude: no thread to watch its run: {}", kAgain)},
    };
    for (const auto& k : cases) {
        // A new controller for each case makes the refused run claude-run-1 every time, the id the
        // checks below ask for.
        auto c = controller();
        const auto thread = session(*c);
        // A default std::expected holds a value, so the ASSERT_FALSE below passes only once
        // start_run has stored an error here.
        std::expected<RunId, HarnessControllerError> started;
        {
            // The refusal covers start_run alone. It must be over before next_run_completes, which
            // needs threads and a process again.
            const RefusedStarts refused(k.threads, k.spawns);
            started = c->start_run(thread, run_spec("hold"));
        }
        ASSERT_FALSE(started) << k.what;
        EXPECT_EQ(diagnostic_text(started.error()), spawn_failed(k.why)) << k.what;
        // A refused start still leaves a run on record: it is Failed, its closeout carries the
        // bare reason, and the session is back to Idle, so it can take the next run.
        EXPECT_EQ(c->run_status({"claude-run-1"})->state, HarnessRunState::Failed) << k.what;
        EXPECT_EQ(c->collect_closeout({"claude-run-1"})->result_text, k.why) << k.what;
        EXPECT_EQ(c->session_status(thread)->state, SessionState::Idle) << k.what;
        // What had started was ended and reaped before the answer.
        EXPECT_TRUE(no_child_left()) << k.what;
        next_run_completes(*c, thread, k.what);
    }
}

// The last holder of a run lets it go while no thread can be had: the run is
// ended and its supervisor reaped there and then, and nothing ends the program.
TEST_F(StartRefusal, ARunLetGoWithoutAThreadToReapItIsReapedAtOnce) {
    OsProgramLauncher launcher(env, {});
    auto child =
        launcher.spawn({"fake-claude", {"-p", "hold"}, dir.path() / "ws"}, std::make_shared<FirstOutputBytes>(0));
    ASSERT_TRUE(child);
    {
        const RefusedStarts refused(0, 0);
        // This empties the pointer inside the expected, which is the last hold on the child; the
        // expected itself still counts as a success.
        child->reset();
    }
    EXPECT_TRUE(no_child_left());
    auto c = controller();
    next_run_completes(*c, session(*c), "the reap");
}

TEST_F(StartRefusal, AStartWithoutAFreeDescriptorSaysSo) {
    const std::string why = "start fake-claude: Too many open files";
    auto c = controller();
    const auto thread = session(*c);
    std::expected<RunId, HarnessControllerError> started;
    std::expected<CapturedRun, ChildProcessError> version;
    {
        // Both ways to start a program are tried under the same shortage, and both must give the
        // same reason: start_run inside its diagnostic, run_captured as a StartFailed error.
        const NoFreeDescriptor none;
        started = c->start_run(thread, run_spec("hello"));
        version = run_captured({"fake-claude", "--version"}, env, 5s);
    }
    ASSERT_FALSE(started);
    EXPECT_EQ(diagnostic_text(started.error()), spawn_failed(why));
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), (ChildProcessError{ChildProcessError::Kind::StartFailed, why}));
    EXPECT_TRUE(no_child_left());
    next_run_completes(*c, thread, "the descriptors came back");
}

}  // namespace
}  // namespace tavrins::adapters
