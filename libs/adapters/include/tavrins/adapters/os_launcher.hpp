// The operating system launcher of the Claude Code CLI: one child process per
// run, in a process group of its own, with two reader threads draining its
// standard output and standard error.
//
// Everything the child gets is explicit: its argv (no shell), its working
// directory, its environment (`claude_child_environment`) and a standard input
// on the null device, so a CLI that would read a prompt from its input never
// waits on the application's.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

// Bounds that keep one run from holding the application: how long it may
// run, how much of its output is kept, and how long its pipes may stay open
// after it exited (a left-behind grandchild holding them is then killed).
struct OsLauncherLimits {
    std::chrono::milliseconds max_run_time{std::chrono::hours(2)};
    std::chrono::milliseconds pipe_grace{2000};
    std::size_t max_stdout_bytes = 32u << 20;
    std::size_t max_stderr_bytes = 64u << 10;
};

// This process's variables the CLI needs to find itself, its configuration,
// its credentials and a proxy; nothing else is passed on.
[[nodiscard]] std::vector<std::string> claude_child_environment();

class OsClaudeLauncher final : public ClaudeProcessLauncher {
public:
    OsClaudeLauncher() : OsClaudeLauncher(claude_child_environment(), {}) {}
    OsClaudeLauncher(std::vector<std::string> environment, OsLauncherLimits limits)
        : environment_(std::move(environment)), limits_(limits) {}

    // Starts the program (a bare name is searched on PATH). `SpawnFailed`
    // carries the system's text when it cannot be started, a missing working
    // directory included.
    std::expected<std::shared_ptr<ClaudeChildHandle>, ClaudeCodeError> spawn(
        const ClaudeLaunchRequest& request) override;

private:
    const std::vector<std::string> environment_;
    const OsLauncherLimits limits_;
};

}  // namespace tavrins::adapters
