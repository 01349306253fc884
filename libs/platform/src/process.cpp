/*
 * Starts programs with posix_spawnp in two ways and helps build their environment. run_process
 * ties the child's output to two pipes, reads both to their end and then collects the exit code.
 * start_detached puts the child on the null device in its own session, watches it briefly for an
 * early exit and otherwise leaves the waiting to a background thread. In both, one place alone
 * reaps the child.
 */
#include "tavrins/platform/process.hpp"
#include "tavrins/platform/posix.hpp"

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrins::platform {
namespace {

struct Pipe {
    Fd read;
    Fd write;
};

std::expected<Pipe, PlatformError> open_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(PlatformError::last_system_error());
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Reads both pipes until each reports its end.
void drain(Fd& out, Fd& err, ProcessOutput& into) {
    std::array<char, 65536> buffer{};
    std::array<pollfd, 2> polls{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    // Same order as polls, so index i pairs a pipe with its string.
    std::array<std::string*, 2> sinks{&into.stdout_bytes, &into.stderr_bytes};
    int open = 2;
    while (open > 0) {
        // Waiting on both pipes together keeps a child from blocking on a full stderr while we
        // read only stdout.
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            const ssize_t n = ::read(polls[i].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop;
                // the Fd still owns the real one.
                polls[i].fd = -1;
                --open;
                continue;
            }
            sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
}

// A program ended by a signal has no exit code and gives -1, the same value as a failed wait.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return exit_code_of(status);
}

// Polling, not a blocking wait: the caller answers within `watch` whatever
// the program does. Its state then is either an exit or still running.
std::optional<int> watch_exit(pid_t pid, std::chrono::milliseconds watch) {
    constexpr std::chrono::milliseconds kPoll{10};
    const auto deadline = std::chrono::steady_clock::now() + watch;
    while (true) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return exit_code_of(status);
        if (r < 0 && errno != EINTR) return -1;
        // The deadline is tested after waitpid, so even a watch of zero checks the child once.
        // With 25 ms the checks fall at about 0, 10, 20 and 30 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace

std::expected<ProcessOutput, PlatformError> run_process(const std::vector<std::string>& argv,
                                                        const std::vector<std::string>& environment) {
    // An empty command gets the error of a program that does not exist, before anything is opened.
    if (argv.empty() || argv.front().empty()) return std::unexpected(PlatformError::system(ENOENT));
    auto out = open_pipe();
    if (!out) return std::unexpected(std::move(out.error()));
    auto err = open_pipe();
    if (!err) return std::unexpected(std::move(err.error()));

    FileActions actions;
    if (auto streams = actions.read_nothing_and_write_to(out->write.get(), err->write.get()); !streams)
        return std::unexpected(PlatformError::system(streams.error()));

    // Our calling thread may block the stop signals; the child must not.
    SpawnAttributes attributes;
    attributes.set_flags_with_plain_signals(0);

    const auto args = c_strings(argv);
    if (!args) return std::unexpected(PlatformError::system(args.error()));
    const auto envp = c_strings(environment);
    if (!envp) return std::unexpected(PlatformError::system(envp.error()));
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args->front(), actions.get(), attributes.get(), args->data(), envp->data());
    // Our copies of the write ends must go, or the reads below never end.
    out->write.reset();
    err->write.reset();
    // posix_spawnp returns its error number instead of setting errno. No child exists then, so
    // there is nothing to read or reap.
    if (rc != 0) return std::unexpected(PlatformError::system(rc));

    ProcessOutput result;
    // Draining comes before waiting: a child with more output than a pipe holds would never exit
    // while nobody reads. It also means that a grandchild which inherited the write ends holds up
    // the return until it closes them.
    drain(out->read, err->read, result);
    result.exit_code = wait_for(pid);
    return result;
}

std::expected<DetachedStart, PlatformError> start_detached(const std::vector<std::string>& argv,
                                                           const std::vector<std::string>& environment,
                                                           std::chrono::milliseconds watch) {
    if (argv.empty() || argv.front().empty()) return std::unexpected(PlatformError::system(ENOENT));
    FileActions actions;
    if (auto streams = actions.all_on_null_device(); !streams)
        return std::unexpected(PlatformError::system(streams.error()));
    // A session of its own: no terminal signal or group kill of ours reaches
    // an editor the user opened, and it keeps running when we end.
    SpawnAttributes attributes;
    attributes.set_flags_with_plain_signals(POSIX_SPAWN_SETSID);

    const auto args = c_strings(argv);
    if (!args) return std::unexpected(PlatformError::system(args.error()));
    const auto envp = c_strings(environment);
    if (!envp) return std::unexpected(PlatformError::system(envp.error()));
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args->front(), actions.get(), attributes.get(), args->data(), envp->data());
    if (rc != 0) return std::unexpected(PlatformError::system(rc));

    DetachedStart start{watch_exit(pid, watch)};
    // The child is already reaped here; a second wait on its pid could hit an unrelated later
    // child with the same number.
    if (start.exit_code) return start;
    try {
        // Reaps the child whenever it ends, so that it does not stay a zombie. The pid is captured
        // by value because the thread outlives this call.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread to wait for it, the program still runs; once it
        // ends it only holds a process-table entry until we exit.
    }
    return start;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
    return out;
}

std::vector<std::string> with_variable(std::vector<std::string> environment, std::string_view name,
                                       std::string_view value) {
    // Removes every earlier entry of that name, so the new one is the only one. The '=' must
    // follow directly: "PATH" matches "PATH=/bin" but not "PATHS=x". The size test keeps the index
    // in range.
    std::erase_if(environment, [&](const std::string& entry) {
        return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    environment.push_back(std::string(name) + "=" + std::string(value));
    return environment;
}

}  // namespace tavrins::platform
