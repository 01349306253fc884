#include "tavrins/adapters/child_process.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {

std::expected<CapturedRun, ChildProcessError> run_captured(const std::vector<std::string>& argv,
                                                           const std::vector<std::string>& env,
                                                           std::chrono::milliseconds timeout) {
    if (argv.empty() || argv.front().empty())
        return std::unexpected(ChildProcessError{ChildProcessError::Kind::NotFound,
                                                 fmt::format("start a program: {}", std::strerror(ENOENT))});
    // The pipes close once the supervisor has ended what the program left, so
    // a pipe that stays open with nothing coming is let go soon.
    OsProgramLauncher launcher(
        env,
        OsLauncherLimits{.max_run_time = timeout, .pipe_grace = std::chrono::milliseconds(500), .max_stderr_bytes = 0});
    auto captured = std::make_shared<FirstOutputBytes>(kMaxCapturedBytes);
    const auto started = std::chrono::steady_clock::now();
    auto child = launcher.spawn({argv.front(), {argv.begin() + 1, argv.end()}, "/"}, captured);
    if (!child) return std::unexpected(std::move(child.error()));
    auto output = (*child)->wait();
    CapturedRun run;
    if (!output) {
        // Past its time the run was ended; any other failure of the wait
        // leaves no exit code either.
        run.timed_out = std::chrono::steady_clock::now() - started >= timeout;
        return run;
    }
    run.exit_code = output->exit_code;
    run.stdout_text = platform::into_lossy_utf8(captured->taken());
    return run;
}

}  // namespace tavrins::adapters
