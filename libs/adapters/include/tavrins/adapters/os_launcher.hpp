// The operating system launcher: one child process per run of a program,
// with two reader threads draining its standard output and standard error.
// It runs any program: the Claude Code CLI for a run, and the CLI's version
// probe (child_process.hpp).
//
// The program runs under a supervisor of ours (the running program started
// again in a mode of its own): a child subreaper that every descendant of the
// program falls back to, a setsid or double-forked one included. When the
// program ends, when the run is cancelled, or when the application ends for
// any reason, SIGKILL included (a lifeline pipe closes), the supervisor kills
// what is left of the run, reaps it, and exits; no process of a run outlives
// it. Should the supervisor itself be killed, the program dies with it, and
// `wait` ends what is left of the run before it returns.
//
// Everything the child gets is explicit: its argv (no shell), its working
// directory, its environment (the one given, a variable that marks the
// processes of the run, and the marks of a test run that started this
// program, which its leak checks look for) and a standard input on the null
// device, so a program that would read from its input never waits on the
// application's.
//
// A start the system refuses (no descriptor, process, thread or memory to
// spare) is answered with that reason, naming the program; the application
// goes on without the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

// Bounds that keep one run from holding the application: how long it may
// run, how much of its error output is kept (its first bytes), and how long
// the readers may find a pipe open with nothing coming once the run has
// exited. Standard output is not kept here: it goes to the sink each start
// is given, as it comes.
struct OsLauncherLimits {
    std::chrono::milliseconds max_run_time{std::chrono::hours(2)};
    std::chrono::milliseconds pipe_grace{2000};
    std::size_t max_stderr_bytes = 64u << 10;
};

// An output's first `cap` bytes; the rest is let go as it comes.
class FirstOutputBytes final : public OutputSink {
public:
    explicit FirstOutputBytes(std::size_t cap) : cap_(cap) {}
    void take(std::string_view bytes) override;
    // What was kept, moved out.
    [[nodiscard]] std::string taken() { return std::move(bytes_); }

private:
    const std::size_t cap_;
    std::string bytes_;
};

// This process's variables the CLI needs to find itself, its configuration,
// its credentials and a proxy; nothing else is passed on.
[[nodiscard]] std::vector<std::string> claude_child_environment();

class OsProgramLauncher final : public ClaudeProcessLauncher {
public:
    OsProgramLauncher(std::vector<std::string> environment, OsLauncherLimits limits)
        : environment_(std::move(environment)), limits_(limits) {}

    // Starts the program under its supervisor. A bare name is searched in the
    // absolute folders of this program's PATH, never in the working directory.
    // A program that is not there, or that cannot be run, is `NotFound`
    // ("start claude: No such file or directory"); every other refusal is
    // `StartFailed` with the system's reason ("start claude: Too many open
    // files", "start claude in workspace-store/…/source: No such file or
    // directory", "start claude: no thread for its output: Resource
    // temporarily unavailable").
    std::expected<std::shared_ptr<ClaudeChildHandle>, ChildProcessError> spawn(
        const ClaudeLaunchRequest& request, std::shared_ptr<OutputSink> output) override;

private:
    const std::vector<std::string> environment_;
    const OsLauncherLimits limits_;
};

}  // namespace tavrins::adapters
