#include "tavrins/adapters/child_process.hpp"

#include <cerrno>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavrins/platform/posix.hpp"

namespace tavrins::adapters {
namespace {

using platform::c_strings;
using platform::Fd;
using platform::FileActions;
using platform::PlatformError;

std::unexpected<PlatformError> system_error(int error_number) {
    return std::unexpected(PlatformError::system(error_number));
}

std::expected<pid_t, PlatformError> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                          FileActions& actions) {
    if (argv.empty() || argv.front().empty()) return system_error(ENOENT);
    const auto args = c_strings(argv);
    if (!args) return system_error(args.error());
    const auto envp = c_strings(env);
    if (!envp) return system_error(envp.error());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args->front(), actions.get(), nullptr, args->data(), envp->data());
    if (rc != 0) return system_error(rc);
    return pid;
}

// Waits for the child until the deadline; kills it after that.
int reap(pid_t pid, std::chrono::steady_clock::time_point deadline, bool& timed_out) {
    int status = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::expected<CapturedRun, PlatformError> run_captured(const std::vector<std::string>& argv,
                                                       const std::vector<std::string>& env,
                                                       std::chrono::milliseconds timeout) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return system_error(errno);
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto pid = spawn(argv, env, actions);
    write_end.reset();
    if (!pid) return std::unexpected(std::move(pid.error()));

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    CapturedRun run;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{read_end.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.stdout_text.append(buffer, static_cast<std::size_t>(n));
    }
    run.exit_code = reap(*pid, deadline, run.timed_out);
    if (run.timed_out) run.exit_code = -1;
    return run;
}

}  // namespace tavrins::adapters
