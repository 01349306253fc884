/*
 * Drives the Claude Code controller from session to closeout, against a recorded replay, a fake
 * CLI written as a shell script, and the real CLI where one is installed. The fixture puts the
 * fake on this process's PATH and gives it the folder `ws` as its working folder; the prompt of a
 * run picks what the fake does, and the pid files and marker files it leaves in `ws` tell the test
 * which processes to watch. Most tests create a session, start a run, poll until it is over and
 * then read its events and closeout. Others check arguments or call the launcher directly.
 */
#include "tavrins/adapters/claude_code.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/adapters/offline_replay.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/adapters/stream.hpp"
#include "tavrins/platform/posix.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/eventually.hpp"

extern char** environ;

namespace tavrins::adapters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A spec that passes the start checks, so that a test can spoil one field and see that field
// refused. The hook's setting of 0 matters: ArgumentChecks sets it to 1 and the hook then counts
// as missing.
ClaudeCodeLaunchSpec launch_spec(std::string executable) {
    return {std::move(executable),
            "settings://t",
            "policy://t",
            "claude-fable-5",
            {HookEntry{"policy://t", HookEvent::PreToolUse, 0}},
            "acceptEdits"};
}

// The request, the consent and the session must name the same workspace, and the first two the
// same thread. The default thread is the id a new controller gives its first session, so a test
// that uses another session has to pass its id.
StartRunSpec start_spec(std::string prompt, const std::string& thread = "claude-thread-1") {
    StartRunSpec spec;
    spec.run_request.workspace_id = spec.consent.workspace_id = spec.session.workspace_id = "ws-1";
    spec.run_request.thread_id = spec.consent.thread_id = thread;
    spec.run_request.prompt = std::move(prompt);
    return spec;
}

// Polls the controller until the run has finished.
HarnessRunState wait_finished(HarnessController& c, const RunId& run,
                              std::chrono::milliseconds limit = testing::kPatience) {
    // The outcome of the polling is not looked at: after a timeout the state returned is simply
    // not a terminal one, and the caller's comparison fails with it. The run must be known to the
    // controller, since its status is dereferenced unchecked.
    testing::eventually([&] { return is_terminal(c.run_status(run)->state); }, limit);
    return c.run_status(run)->state;
}

// The operating system's launcher with this process's CLI variables.
std::shared_ptr<OsProgramLauncher> os_launcher() {
    return std::make_shared<OsProgramLauncher>(claude_child_environment(), OsLauncherLimits{});
}

// The pid a fake process wrote into `file`, once it is there; 0 if it never came.
pid_t wait_for_pid(const fs::path& file) {
    pid_t pid = 0;
    // The shell creates the file before echo has written to it, so an empty file is possible and
    // counts as not there yet. Each poll opens the file afresh.
    testing::eventually([&] { return static_cast<bool>(std::ifstream(file) >> pid) && pid > 0; });
    return pid;
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavrins-claude-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "ws");
        // The fake CLI: what it does is chosen by the prompt, its second argument.
        const auto fake = dir_ / "bin" / "fake-claude";
        // The prompt is `$2` because the built arguments begin with `-p` and the prompt. Relative
        // file names land in `ws`, the working folder of the run. The surrogate case prints with
        // printf '%s\n', which leaves backslash escapes as they are, where the echo of some shells
        // would interpret them. The background children that must outlast the CLI have their
        // streams sent to /dev/null, so they do not hold its output pipe open.
        std::ofstream(fake)
            << "#!/bin/sh\n"
               "case \"$2\" in\n"
               "  grandchild) sleep 300 & echo $! > grandchild.pid; sleep 300;;\n"
               "  setsid) echo $$ > cli.pid\n"
               "     setsid sh -c 'echo $$ > setsid.pid; exec sleep 300' </dev/null >/dev/null 2>&1 &\n"
               "     sleep 300;;\n"
               "  detached) sh -c 'echo $$ > detached.pid; exec sleep 300' </dev/null >/dev/null 2>&1 &\n"
               "     while [ ! -s detached.pid ]; do sleep 0.01; done\n"
               "     echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"done\"}';;\n"
               "  surrogate) printf '%s\\n' "
               "'{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"cut "
               "\\ud83d\"}]}}'\n"
               "     printf '%s\\n' '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"\\udc00 done\"}';;\n"
               "  fail) echo boom >&2; exit 3;;\n"
               // A line one byte longer than a line may be, and a text longer
               // than an event keeps.
               "  long) printf '{\"type\":\"user\",\"x\":\"'; head -c 33554411 /dev/zero | tr '\\0' q; "
               "printf '\"}\\n'\n"
               "     printf '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"'\n"
               "     head -c 100000 /dev/zero | tr '\\0' k; printf '\"}]}}\\n'\n"
               "     echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"done\"}';;\n"
               // Writes into the managed copy from itself, a child and a
               // child in a session of its own; with writers-kill it kills
               // its supervisor first, once the run has been reported
               // started (the test then writes "started").
               "  writers|writers-kill) echo $PPID > supervisor.pid; echo $$ > cli.pid\n"
               "     (while :; do echo x >> writes.txt; sleep 0.01; done) & echo $! > writer.pid\n"
               "     setsid sh -c 'echo $$ > setsid.pid; while :; do echo y >> writes.txt; sleep 0.01; done' "
               "</dev/null >/dev/null 2>&1 &\n"
               "     while [ ! -s setsid.pid ]; do sleep 0.01; done\n"
               "     [ \"$2\" = writers-kill ] && while [ ! -e started ]; do sleep 0.01; done && kill -9 $PPID\n"
               "     while :; do echo z >> writes.txt; sleep 0.01; done;;\n"
               "  *) printf '%s\\n' \"$*\" > args.txt\n"
               "     echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"hi\"}]}}'\n"
               "     echo '{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"done\",\"num_turns\":1}';;\n"
               "esac\n";
        fs::permissions(fake, fs::perms::owner_all);
        // Kept before PATH is changed, so that TearDown can put it back for the tests that follow
        // in this process.
        old_path_ = std::getenv("PATH");
        ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // The child's own PATH lacks the `bin` folder of the test, so the bare name fake-claude can be
    // found only through the PATH that SetUp changed in this process.
    std::shared_ptr<HarnessController> fake_controller(OsLauncherLimits limits = {}) {
        return new_claude_code_controller(
            launch_spec("fake-claude"),
            std::make_shared<OsProgramLauncher>(std::vector<std::string>{"PATH=/usr/bin:/bin"}, limits));
    }
    // Dereferences the result unchecked, so it suits only sessions that are expected to be
    // accepted.
    ThreadId session(HarnessController& c) {
        HarnessSessionSpec spec{"ws-1", {"."}, (dir_ / "ws").string()};
        return *c.create_session(spec);
    }

    fs::path dir_;
    std::string old_path_;
};

TEST_F(Controller, ReplayRunReachesItsRecordedEnd) {
    auto c = new_claude_code_controller(launch_spec("claude"), make_offline_replay_launcher());
    const auto thread = session(*c);
    EXPECT_EQ(thread.value, "claude-thread-1");
    const auto run = *c->start_run(thread, start_spec("Fix the guard"));
    EXPECT_EQ(run.value, "claude-run-1");
    EXPECT_TRUE(c->stream_events(run)->empty());
    // Asking for the closeout of a run that is still going is an error, not an empty closeout.
    EXPECT_EQ(
        diagnostic_text(c->collect_closeout(run).error()),
        R"(Harness(EndpointRejected { endpoint: None, why: "Claude Code closeout is not ready for run: claude-run-1" }))");
    // The session is busy; the refused start still uses up a run number.
    EXPECT_EQ(
        diagnostic_text(c->start_run(thread, start_spec("again")).error()),
        R"(Harness(EndpointRejected { endpoint: None, why: "Claude Code session already has active run: claude-run-1" }))");
    EXPECT_EQ(wait_finished(*c, run), HarnessRunState::Completed);
    EXPECT_EQ(c->stream_events(run)->size(), 4u);
    EXPECT_EQ(c->collect_closeout(run)->cost_micro_usd, 12340u);
    // The run numbers show the refusal: the first start took 1, the refused one 2, so this one is
    // 3.
    EXPECT_EQ(c->start_run(thread, start_spec("next"))->value, "claude-run-3");
}

TEST_F(Controller, RefusedStartsLeaveAFailedRunAndAnIdleSession) {
    auto c = new_claude_code_controller(launch_spec("claude"), make_offline_replay_launcher());
    const auto thread = session(*c);
    // A prompt of nothing but spaces counts as missing. The start returns an error and no run id,
    // so the lines below name the failed run by the number it must have received.
    const auto blank = c->start_run(thread, start_spec("   "));
    EXPECT_EQ(diagnostic_text(blank.error()), R"(Harness(EndpointRejected { endpoint: None, why: "MissingPrompt" }))");
    EXPECT_EQ(c->run_status({"claude-run-1"})->state, HarnessRunState::Failed);
    EXPECT_EQ(c->collect_closeout({"claude-run-1"})->summary, "Claude Code run failed");
    EXPECT_EQ(c->session_status(thread)->state, SessionState::Idle);
    // The size bound is inclusive: a prompt of exactly kMaxPromptBytes starts. That it starts at
    // all also shows that the refusal above did not leave the session busy.
    EXPECT_TRUE(c->start_run(thread, start_spec(std::string(kMaxPromptBytes, 'a'))));
    EXPECT_EQ(
        diagnostic_text(c->create_session({"ws-1", {"."}}).error()),
        R"(Harness(EndpointRejected { endpoint: None, why: "Claude Code session requires an explicit governed runtime cwd" }))");
    // Two dots are refused even inside a name, where they do not mean the parent folder.
    EXPECT_EQ(diagnostic_text(c->create_session({"ws-1", {"."}, "/srv/a..b"}).error()),
              R"x(Harness(EndpointRejected { endpoint: None, why: "UnsafeCwd(\"/srv/a..b\")" }))x");
    // The start spec carries the same unknown thread id, so the ids agree with each other and the
    // missing session is what gets reported.
    EXPECT_EQ(diagnostic_text(c->start_run({"claude-thread-9"}, start_spec("x", "claude-thread-9")).error()),
              R"(UnknownSession(ThreadId("claude-thread-9")))");
}

TEST_F(Controller, ArgumentChecks) {
    auto spec = launch_spec("claude");
    // The text of the error is the refused argument itself, which tells a bad model from a bad
    // permission mode, below, without a look at the kind.
    EXPECT_EQ(check_claude_start(spec, "p", "m;x", "/w").error().text, "m;x");
    EXPECT_EQ(check_claude_start(launch_spec(R"(C:\bin\claude)"), "p", "m", "/w").error().kind,
              ClaudeCodeError::Kind::UnsafeExecutable);
    spec.named_permission_mode = "a|b";
    EXPECT_EQ(check_claude_start(spec, "p", "m", "/w").error().text, "a|b");
    spec = launch_spec("claude");
    spec.hooks[0].setting = 1;
    EXPECT_EQ(diagnostic_text(check_claude_start(spec, "p", "m", "/w").error()),
              R"(UnsafeArgument("MissingPreToolUseHook"))");
    EXPECT_EQ(check_claude_cwd("rel/dir").error().kind, ClaudeCodeError::Kind::UnsafeCwd);
    EXPECT_EQ(check_claude_cwd("/srv/$HOME").error().kind, ClaudeCodeError::Kind::UnsafeCwd);

    // An ordinary prompt directly follows `-p`, with its leading space kept. The selector Plan
    // overrides the spec's own mode, acceptEdits.
    const auto plain =
        claude_command_args(launch_spec("claude"), " fix it", "claude-fable-5", PermissionModeSelector::Plan);
    EXPECT_EQ(plain, (std::vector<std::string>{"-p", " fix it", "--output-format", "stream-json", "--verbose",
                                               "--model", "claude-fable-5", "--permission-mode", "plan"}));
    // A prompt that starts with a dash moves to the end behind `--`, or the CLI would read it as
    // an option. SessionNamed takes the mode from the spec's named_permission_mode.
    const auto dashed =
        claude_command_args(launch_spec("claude"), "--help", "claude-fable-5", PermissionModeSelector::SessionNamed);
    EXPECT_EQ(dashed, (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--model",
                                                "claude-fable-5", "--permission-mode", "acceptEdits", "--", "--help"}));
}

TEST_F(Controller, FakeCliRunsToItsResultWithTheBuiltArguments) {
    auto c = fake_controller();
    const auto thread = session(*c);
    const auto ok = *c->start_run(thread, start_spec("hello"));
    EXPECT_EQ(wait_finished(*c, ok), HarnessRunState::Completed);
    EXPECT_EQ(c->collect_closeout(ok)->summary, "done");
    // The fake writes this file by a relative name, so finding it in `ws` also proves that the run
    // had the session's folder as its working folder.
    std::ifstream args(dir_ / "ws" / "args.txt");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line,
              "-p hello --output-format stream-json --verbose --model claude-fable-5 --permission-mode acceptEdits");

    // The fake prints no result line here and exits with 3, so the run fails and its stderr
    // becomes the result text.
    const auto failed = *c->start_run(thread, start_spec("fail"));
    EXPECT_EQ(wait_finished(*c, failed), HarnessRunState::Failed);
    EXPECT_EQ(c->collect_closeout(failed)->result_text, "boom ");  // the line feed made a space
}

TEST_F(Controller, NoProcessOfARunOutlivesItsCancelOrItsEnd) {
    struct Case {
        std::string prompt;
        bool cancel;
        HarnessRunState state;
        std::vector<std::string> pid_files;  // what the fake CLI and its children wrote
    };
    // Three ways for a process to be left over: a plain background child, a child in a session of
    // its own, which a signal to the CLI's process group would miss, and a child still alive after
    // the CLI has ended normally. The last one is not cancelled, so cleaning up must belong to the
    // normal end too.
    const std::vector<Case> cases{
        {"grandchild", true, HarnessRunState::Interrupted, {"grandchild.pid"}},
        {"setsid", true, HarnessRunState::Interrupted, {"cli.pid", "setsid.pid"}},
        {"detached", false, HarnessRunState::Completed, {"detached.pid"}},
    };
    // One controller and one session serve all cases, so the runs are numbered 1 to 3 in the order
    // of the table, which the closeout checks at the end rely on.
    auto c = fake_controller();
    const auto thread = session(*c);
    for (const auto& k : cases) {
        const auto run = *c->start_run(thread, start_spec(k.prompt));
        std::vector<pid_t> pids;
        // Waits for every pid before the cancel. An earlier cancel could stop the script before
        // its children exist, and the test would then prove nothing.
        for (const auto& file : k.pid_files) {
            pids.push_back(wait_for_pid(dir_ / "ws" / file));
            ASSERT_GT(pids.back(), 0) << k.prompt << " " << file;
        }
        if (k.cancel) {
            ASSERT_TRUE(c->cancel_run(run));
            EXPECT_EQ(c->run_status(run)->state, HarnessRunState::Interrupted);
            EXPECT_TRUE(c->cancel_run(run));  // a second cancel changes nothing
        }
        EXPECT_EQ(wait_finished(*c, run), k.state) << k.prompt;
        // The monitor releases the session once the run's process has ended.
        testing::eventually([&] { return c->session_status(thread)->state != SessionState::Active; });
        EXPECT_EQ(c->session_status(thread)->state, SessionState::Idle) << k.prompt;
        // Checked only after the session is idle. The kill that follows each check cleans up after
        // a failure, so that no sleep of 300 s stays behind.
        for (std::size_t i = 0; i < pids.size(); ++i) {
            EXPECT_TRUE(testing::process_gone_within(pids[i]))
                << k.prompt << ": " << k.pid_files[i] << " " << pids[i] << " still runs";
            ::kill(pids[i], SIGKILL);
        }
        for (const auto& file : k.pid_files) fs::remove(dir_ / "ws" / file);
    }
    EXPECT_EQ(c->collect_closeout({"claude-run-1"})->summary, "Claude Code run interrupted");
    EXPECT_EQ(c->collect_closeout({"claude-run-3"})->summary, "done");
}

// The process that drives a run (the application) dies by SIGKILL: nothing
// of the run, not even a child that left its session, keeps running.
TEST_F(Controller, NoProcessOfARunOutlivesTheProcessThatStartedIt) {
    // The driver is a separate program, its path set by the build, because the process that starts
    // the run has to die here and the test itself cannot. It gets the CLI, the working folder and
    // then the CLI's arguments, with `setsid` in the place of the prompt.
    const std::vector<std::string> argv{CLAUDE_RUN_DRIVER, (dir_ / "bin" / "fake-claude").string(),
                                        (dir_ / "ws").string(), "-p", "setsid"};
    const auto args = platform::c_strings(argv).value();
    pid_t driver = 0;
    ASSERT_EQ(::posix_spawn(&driver, args[0], nullptr, nullptr, args.data(), environ), 0);
    const pid_t cli = wait_for_pid(dir_ / "ws" / "cli.pid");
    const pid_t escaped = wait_for_pid(dir_ / "ws" / "setsid.pid");
    ASSERT_GT(cli, 0);
    ASSERT_GT(escaped, 0);
    // Makes sure that the child really left the CLI's session; otherwise the test would pass
    // without covering the hard case.
    ASSERT_NE(::getsid(escaped), ::getsid(cli));
    // SIGKILL cannot be caught, so the driver has no chance to clean up and the end of its run has
    // to come from elsewhere.
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    int status = 0;
    // Reaps the driver, so that it is certainly dead before the checks and does not stay behind as
    // a zombie.
    ASSERT_EQ(::waitpid(driver, &status, 0), driver);
    EXPECT_TRUE(testing::process_gone_within(cli)) << "the CLI " << cli << " still runs";
    EXPECT_TRUE(testing::process_gone_within(escaped)) << "its setsid child " << escaped << " still runs";
    ::kill(cli, SIGKILL);
    ::kill(escaped, SIGKILL);
}

// Whether process `pid` runs no more: gone, or a zombie left to its reaper.
bool ended_now(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the search is for the last one. In "123 (sh) Z 1" it is found at 7, and the state letter is
    // at 9. A file that cannot be read leaves the text empty, which counts as ended.
    const auto close_paren = text.rfind(')');
    return close_paren == std::string::npos || text.substr(close_paren + 2, 1) == "Z";
}

// The supervisor of a run is killed, from outside or by the CLI it runs:
// every process of the run has ended by the time the run is reported over,
// and nothing of it writes into the managed copy after that.
TEST_F(Controller, NoProcessOfARunOutlivesItsSupervisor) {
    const std::vector<std::string> pid_files{"cli.pid", "writer.pid", "setsid.pid"};
    for (const std::string prompt : {"writers", "writers-kill"}) {
        auto c = fake_controller();
        const auto started = c->start_run(session(*c), start_spec(prompt));
        ASSERT_TRUE(started) << prompt;
        const RunId run = *started;
        // Written once start_run has returned. In the writers-kill case the script waits for this
        // file before it kills its supervisor, so the death falls into a reported run and not into
        // its start; the writers case ignores it.
        std::ofstream(dir_ / "ws" / "started") << prompt;
        const pid_t supervisor = wait_for_pid(dir_ / "ws" / "supervisor.pid");
        std::vector<pid_t> pids;
        for (const auto& file : pid_files) {
            pids.push_back(wait_for_pid(dir_ / "ws" / file));
            ASSERT_GT(pids.back(), 0) << prompt << " " << file;
        }
        ASSERT_GT(supervisor, 0) << prompt;
        // In the other case the script does this itself.
        if (prompt == "writers") ::kill(supervisor, SIGKILL);
        // The fake never prints a result in these cases, so the loss of the supervisor must show
        // as a failed run.
        EXPECT_EQ(wait_finished(*c, run), HarnessRunState::Failed) << prompt;
        // Looks once and does not wait, unlike process_gone_within: the processes must already
        // have ended when the run is reported over, not some time later.
        for (std::size_t i = 0; i < pids.size(); ++i)
            EXPECT_TRUE(ended_now(pids[i])) << prompt << ": " << pid_files[i] << " " << pids[i] << " still runs";
        const auto written = fs::file_size(dir_ / "ws" / "writes.txt");
        // Each writer appends about every 10 ms, so one that survived would add some 30 lines in
        // this time and change the size.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(fs::file_size(dir_ / "ws" / "writes.txt"), written) << prompt << ": written after the run ended";
        for (const pid_t pid : pids) ::kill(pid, SIGKILL);
        // The next prompt uses the same file names. A stale pid file would give it the pids of
        // dead processes, and a stale `started` would let its script kill the supervisor before
        // the start has been reported.
        for (const auto& file : pid_files) fs::remove(dir_ / "ws" / file);
        fs::remove(dir_ / "ws" / "supervisor.pid");
        fs::remove(dir_ / "ws" / "started");
    }
}

// A bare name is never found in the managed copy, whatever the PATH says:
// an empty element (the current folder) or a relative one is passed over,
// even while this process stands in that copy.
TEST_F(Controller, TheCliIsNeverTakenFromTheManagedCopy) {
    // Named apart from any CLI installed here, which the search may find.
    const std::string name = "client-claude";
    const auto client = dir_ / "ws" / name;
    // Leaves a marker file if it ever runs, which the check after the loop looks for. It is made
    // executable below, so nothing but the rule of the search keeps it from being started.
    std::ofstream(client) << "#!/bin/sh\ntouch ran-from-the-managed-copy\n";
    fs::permissions(client, fs::perms::owner_all);
    // Goes back to the former folder on every way out, also when an ASSERT leaves the test early.
    // It must be constructed before the change of folder, since it notes the folder at that
    // moment, and it acts before TearDown removes the one the test stood in.
    struct StandingIn {
        fs::path left = fs::current_path();
        ~StandingIn() { fs::current_path(left); }
    } standing_in;
    fs::current_path(dir_ / "ws");
    // An empty element at the front, a dot, an empty element at the end, and a relative path that
    // leads from `ws` back to `ws`: each would find the program if it were followed.
    for (const char* path : {":/usr/bin:/bin", ".:/usr/bin:/bin", "/usr/bin:/bin:", "../ws:/usr/bin:/bin"}) {
        ::setenv("PATH", path, 1);
        auto c = new_claude_code_controller(launch_spec(name), os_launcher());
        const auto started = c->start_run(session(*c), start_spec("hello"));
        ASSERT_FALSE(started) << path;
        EXPECT_EQ(diagnostic_text(started.error()),
                  R"(Harness(NotAvailable { harness: AdapterId("claude-code"), why: NotInstalled }))")
            << path;
    }
    EXPECT_FALSE(fs::exists(dir_ / "ws" / "ran-from-the-managed-copy"));
}

TEST_F(Controller, ALoneSurrogateInTheStreamReadsAsAReplacementCharacter) {
    auto c = fake_controller();
    const auto run = *c->start_run(session(*c), start_spec("surrogate"));
    EXPECT_EQ(wait_finished(*c, run), HarnessRunState::Completed);
    const auto events = *c->stream_events(run);
    ASSERT_EQ(events.size(), 2u);
    // The high half ends one message and the low half begins the next. The two are not joined
    // across messages; each becomes a replacement character by itself, and the run still
    // completes.
    EXPECT_EQ(std::get<RunEventKind::Token>(events[0].kind.value).text, "cut \uFFFD");
    EXPECT_EQ(c->collect_closeout(run)->summary, "\uFFFD done");
}

// A line longer than a line may be is dropped unread, and the run reads on
// to its result and says so; a text longer than an event keeps is cut.
TEST_F(Controller, ALineOverItsBoundIsDroppedAndTheRunGoesOn) {
    auto c = fake_controller();
    const auto run = *c->start_run(session(*c), start_spec("long"));
    EXPECT_EQ(wait_finished(*c, run), HarnessRunState::Completed);
    EXPECT_EQ(c->collect_closeout(run)->summary, "done");
    const auto events = *c->stream_events(run);
    // The text, the report of the dropped line and the end. The overlong line came first in the
    // output, yet its report follows the text.
    ASSERT_EQ(events.size(), 3u);
    const auto& text = std::get<RunEventKind::Token>(events[0].kind.value).text;
    EXPECT_TRUE(text.starts_with("kkkk"));
    EXPECT_LE(text.size(), kMaxEventTextBytes);
    const auto* dropped = std::get_if<RunEventKind::LinesDropped>(&events[1].kind.value);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->count, 1u);
    // The script's line is 20 bytes of opening, 33554411 letters and 2 bytes of closing, together
    // 33554433, one more than 32 MiB. The line feed is not counted.
    EXPECT_EQ(dropped->longest_bytes, kMaxStreamLineBytes + 1);
    EXPECT_TRUE(std::holds_alternative<RunEventKind::Complete>(events[2].kind.value));
    // Sequence numbers start at 0 and have no gap for the dropped line.
    EXPECT_EQ(events[2].sequence, 2u);
}

TEST_F(Controller, ARunOverItsTimeLimitIsKilledAndFails) {
    OsLauncherLimits limits;
    // The fake sleeps for 300 s in this case and prints nothing, so only the limit can end the
    // run. The message gives whole seconds, hence "0 s" for 200 ms.
    limits.max_run_time = 200ms;
    auto c = fake_controller(limits);
    const auto run = *c->start_run(session(*c), start_spec("grandchild"));
    EXPECT_EQ(wait_finished(*c, run), HarnessRunState::Failed);
    EXPECT_EQ(c->collect_closeout(run)->result_text, "fake-claude ran past its time limit of 0 s");
}

// Only a program that is not there, or cannot be run, is "not installed"; a
// working folder that is missing is said as what it is, naming the folder.
TEST_F(Controller, OnlyAMissingProgramIsNotInstalled) {
    const std::string gone = (dir_ / "gone").string();
    struct Case {
        std::string executable;
        std::string cwd;
        std::string controller_error;
        std::string result_text;
    };
    // The system's message is the same in both cases, so the error has to tell them apart: the
    // folder is named only where it is the cause. The raw strings with the delimiter x contain a
    // parenthesis followed by a quote, which would end a plain one.
    const std::vector<Case> cases{
        {"no-such-claude", (dir_ / "ws").string(),
         R"(Harness(NotAvailable { harness: AdapterId("claude-code"), why: NotInstalled }))",
         "start no-such-claude: No such file or directory"},
        {"fake-claude", gone,
         R"x(Harness(EndpointRejected { endpoint: None, why: "SpawnFailed(\"start fake-claude in )x" + gone +
             R"x(: No such file or directory\")" }))x",
         "start fake-claude in " + gone + ": No such file or directory"},
    };
    for (const auto& k : cases) {
        auto c = new_claude_code_controller(launch_spec(k.executable), os_launcher());
        // A session with a missing folder is accepted; the folder is found missing when the run
        // starts.
        const auto thread = *c->create_session({"ws-1", {"."}, k.cwd});
        const auto started = c->start_run(thread, start_spec("hello"));
        ASSERT_FALSE(started) << k.executable;
        EXPECT_EQ(diagnostic_text(started.error()), k.controller_error) << k.executable;
        // The refused start still leaves a run behind, and its closeout holds the plain message
        // without the controller's wrapping.
        EXPECT_EQ(c->collect_closeout({"claude-run-1"})->result_text, k.result_text) << k.executable;
    }
}

// The launcher itself, for a program named by its path: a missing file and
// one that is not executable are not found; a missing folder is not that.
TEST_F(Controller, TheLauncherSaysWhyAProgramDidNotStart) {
    const auto plain_file = dir_ / "bin" / "not-a-program";
    std::ofstream(plain_file) << "#!/bin/sh\n";
    // Readable but not executable, so the start fails with "Permission denied". The kind expected
    // below is NotFound all the same, as for a missing file.
    fs::permissions(plain_file, fs::perms::owner_read | fs::perms::owner_write);
    const auto fake = (dir_ / "bin" / "fake-claude").string();
    using K = ChildProcessError::Kind;
    struct Case {
        std::string program;
        fs::path cwd;
        ChildProcessError error;
    };
    const std::vector<Case> cases{
        {(dir_ / "absent").string(),
         dir_ / "ws",
         {K::NotFound, "start " + (dir_ / "absent").string() + ": No such file or directory"}},
        {plain_file.string(), dir_ / "ws", {K::NotFound, "start " + plain_file.string() + ": Permission denied"}},
        {fake,
         dir_ / "gone",
         {K::StartFailed, "start " + fake + " in " + (dir_ / "gone").string() + ": No such file or directory"}},
    };
    OsProgramLauncher launcher({"PATH=/usr/bin:/bin"}, {});
    for (const auto& k : cases) {
        const auto child = launcher.spawn({k.program, {"-p", "hello"}, k.cwd}, std::make_shared<FirstOutputBytes>(0));
        ASSERT_FALSE(child) << k.program;
        // Compares the whole error, so both the kind and the text must match.
        EXPECT_EQ(child.error(), k.error) << k.program;
    }
}

// The real CLI, when installed: without credentials or network it must end
// as a failed run carrying its own message, in bounded time.
TEST_F(Controller, RealCliWithoutCredentialsEndsFailed) {
    // The fixture's fake has another name, fake-claude, so it cannot satisfy this search.
    if (std::system("command -v claude >/dev/null 2>&1") != 0) GTEST_SKIP() << "the claude CLI is not installed";
    const auto home = dir_ / "home";
    fs::create_directories(home);
    // The child gets these two variables and a new, empty home, so a login or key of the user who
    // runs the tests does not reach it.
    const std::vector<std::string> env{"PATH=" + old_path_, "HOME=" + home.string()};
    auto c =
        new_claude_code_controller(launch_spec("claude"), std::make_shared<OsProgramLauncher>(env, OsLauncherLimits{}));
    const auto thread = session(*c);
    // The second prompt starts with dashes. If the CLI took it for an option, it could print its
    // version and end well instead of failing as a run.
    for (const std::string prompt : {"Say hello", "--version is not an option here"}) {
        const auto run = *c->start_run(thread, start_spec(prompt));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_finished(*c, run, 120s), HarnessRunState::Failed) << prompt;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 120s);
        const auto closeout = c->collect_closeout(run);
        ASSERT_TRUE(closeout);
        EXPECT_FALSE(closeout->summary.empty());
        std::cerr << "claude said: " << closeout->summary << "\n";
        const auto events = *c->stream_events(run);
        ASSERT_FALSE(events.empty());
        // The failure must be the last event, so that a reader of the stream learns how the run
        // ended without asking for its status.
        EXPECT_TRUE(std::holds_alternative<RunEventKind::Failed>(events.back().kind.value));
    }
}

}  // namespace
}  // namespace tavrins::adapters
