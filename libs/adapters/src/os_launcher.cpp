#include "tavrins/adapters/os_launcher.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavrins/platform/posix.hpp"

#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {
namespace {

using platform::c_strings;
using platform::Fd;

using Kind = ClaudeCodeError::Kind;

constexpr std::chrono::milliseconds kExitPoll{20};

constexpr std::array<const char*, 20> kPassedVariables{"PATH",
                                                       "HOME",
                                                       "USER",
                                                       "LOGNAME",
                                                       "SHELL",
                                                       "LANG",
                                                       "LC_ALL",
                                                       "LC_CTYPE",
                                                       "TZ",
                                                       "TMPDIR",
                                                       "TERM",
                                                       "XDG_CONFIG_HOME",
                                                       "XDG_DATA_HOME",
                                                       "XDG_CACHE_HOME",
                                                       "XDG_RUNTIME_DIR",
                                                       "ANTHROPIC_API_KEY",
                                                       "HTTPS_PROXY",
                                                       "HTTP_PROXY",
                                                       "NO_PROXY",
                                                       "NODE_EXTRA_CA_CERTS"};

ClaudeCodeError system_error(Kind kind, int code) { return {kind, std::strerror(code)}; }

// What one reader thread has drained so far. The thread owns the pipe; the
// child handle takes the text once the pipe has closed (or gives up waiting).
struct PipeText {
    std::mutex mutex;
    std::condition_variable closed;
    std::string bytes;
    bool done = false;
};

void read_pipe_text(Fd pipe, std::shared_ptr<PipeText> out, std::size_t cap) {
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(out->mutex);
        // Past the cap the pipe is still drained, so the child never blocks.
        const std::size_t room = cap - std::min(cap, out->bytes.size());
        out->bytes.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    }
    std::lock_guard lock(out->mutex);
    out->done = true;
    out->closed.notify_all();
}

class OsChild final : public ClaudeChildHandle {
public:
    OsChild(pid_t pid, std::shared_ptr<PipeText> out, std::shared_ptr<PipeText> err, OsLauncherLimits limits)
        : pid_(pid),
          stdout_(std::move(out)),
          stderr_(std::move(err)),
          limits_(limits),
          started_(std::chrono::steady_clock::now()) {}

    OsChild(const OsChild&) = delete;
    OsChild& operator=(const OsChild&) = delete;

    // The last holder lets the process go without killing it; a child that
    // was never waited for is still reaped, so it never stays a zombie.
    ~OsChild() override {
        if (reaped_) return;
        std::thread([pid = pid_] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }

    std::expected<ChildOutput, ClaudeCodeError> wait() override {
        bool overran = false;
        while (true) {
            auto exited = poll_exit();
            if (!exited) return std::unexpected(std::move(exited.error()));
            if (*exited) break;
            if (!overran && std::chrono::steady_clock::now() - started_ > limits_.max_run_time) {
                overran = true;
                (void)kill();
            }
            std::this_thread::sleep_for(kExitPoll);
        }
        // The process has exited but is not reaped yet, so its group id cannot
        // name anything else: a grandchild still holding a pipe is killed.
        if (!pipes_closed(limits_.pipe_grace)) {
            (void)kill_group();
            (void)pipes_closed(limits_.pipe_grace);
        }
        ChildOutput output;
        output.stdout_text = take(stdout_);
        output.stderr_text = take(stderr_);
        output.success = reap() == 0;
        if (overran) {
            return std::unexpected(ClaudeCodeError{
                Kind::ProcessFailed,
                fmt::format("claude run exceeded its time limit of {} s",
                            std::chrono::duration_cast<std::chrono::seconds>(limits_.max_run_time).count())});
        }
        return output;
    }

    // Kills the whole process group: the CLI and whatever it started.
    std::expected<void, ClaudeCodeError> kill() override { return kill_group(); }

private:
    std::expected<bool, ClaudeCodeError> poll_exit() {
        std::lock_guard lock(mutex_);
        if (reaped_ || exited_) return true;
        siginfo_t info{};
        // WNOWAIT leaves the exited process unreaped, keeping its id ours.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR) return std::unexpected(system_error(Kind::ProcessFailed, errno));
        }
        exited_ = info.si_pid == pid_;
        return exited_;
    }

    std::expected<void, ClaudeCodeError> kill_group() {
        std::lock_guard lock(mutex_);
        // A reaped process's id may already belong to someone else.
        if (reaped_) return {};
        if (::killpg(pid_, SIGKILL) == 0 || errno == ESRCH) return {};
        return std::unexpected(system_error(Kind::ProcessFailed, errno));
    }

    int reap() {
        std::lock_guard lock(mutex_);
        if (reaped_) return exit_code_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_code_;
    }

    bool pipes_closed(std::chrono::milliseconds grace) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (auto* slot : {&stdout_, &stderr_}) {
            std::shared_ptr<PipeText> pipe;
            {
                std::lock_guard lock(slots_);
                pipe = *slot;
            }
            if (!pipe) continue;
            std::unique_lock lock(pipe->mutex);
            if (!pipe->closed.wait_until(lock, deadline, [&] { return pipe->done; })) return false;
        }
        return true;
    }

    // A second wait finds the slots empty and gives empty texts.
    std::string take(std::shared_ptr<PipeText>& slot) {
        std::shared_ptr<PipeText> pipe;
        {
            std::lock_guard lock(slots_);
            pipe = std::exchange(slot, nullptr);
        }
        if (!pipe) return {};
        std::lock_guard lock(pipe->mutex);
        return platform::lossy_utf8(pipe->bytes);
    }

    const pid_t pid_;
    std::mutex mutex_;  // the process: exit poll, kill and reap
    bool exited_ = false;
    bool reaped_ = false;
    int exit_code_ = -1;
    std::mutex slots_;
    std::shared_ptr<PipeText> stdout_;
    std::shared_ptr<PipeText> stderr_;
    const OsLauncherLimits limits_;
    const std::chrono::steady_clock::time_point started_;
};

class SpawnActions {
public:
    SpawnActions() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attr() { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

std::expected<std::shared_ptr<PipeText>, ClaudeCodeError> start_reader(Fd pipe, std::size_t cap) {
    auto text = std::make_shared<PipeText>();
    try {
        std::thread(read_pipe_text, std::move(pipe), text, cap).detach();
    } catch (const std::system_error&) {
        return std::unexpected(ClaudeCodeError{Kind::SpawnFailed, "failed to spawn thread"});
    }
    return text;
}

}  // namespace

std::vector<std::string> claude_child_environment() {
    std::vector<std::string> env;
    for (const char* name : kPassedVariables) {
        if (const char* value = std::getenv(name)) env.push_back(fmt::format("{}={}", name, value));
    }
    return env;
}

std::expected<std::shared_ptr<ClaudeChildHandle>, ClaudeCodeError> OsClaudeLauncher::spawn(
    const ClaudeLaunchRequest& request) {
    int out_fds[2];
    int err_fds[2];
    // Close-on-exec: no other child ever inherits this run's pipes.
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return std::unexpected(system_error(Kind::SpawnFailed, errno));
    Fd out_read(out_fds[0]);
    Fd out_write(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return std::unexpected(system_error(Kind::SpawnFailed, errno));
    Fd err_read(err_fds[0]);
    Fd err_write(err_fds[1]);

    SpawnActions spawn;
    posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(spawn.actions(), out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(spawn.actions(), err_write.get(), STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(spawn.actions(), request.cwd.c_str());
    // A group of its own, so a cancel reaches every process the CLI started.
    posix_spawnattr_setflags(spawn.attr(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(spawn.attr(), 0);

    std::vector<std::string> argv{request.program};
    argv.insert(argv.end(), request.args.begin(), request.args.end());
    const auto args = c_strings(argv);
    if (!args) return std::unexpected(system_error(Kind::SpawnFailed, args.error()));
    const auto envp = c_strings(environment_);
    if (!envp) return std::unexpected(system_error(Kind::SpawnFailed, envp.error()));
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args->front(), spawn.actions(), spawn.attr(), args->data(), envp->data());
    if (rc != 0) return std::unexpected(system_error(Kind::SpawnFailed, rc));
    {
        // Only the child keeps the write ends, so the readers see end of file
        // when it (and everything it started) is gone.
        Fd drop_out(std::move(out_write));
        Fd drop_err(std::move(err_write));
    }
    auto out = start_reader(std::move(out_read), limits_.max_stdout_bytes);
    auto err = out ? start_reader(std::move(err_read), limits_.max_stderr_bytes) : std::move(out);
    auto child = std::make_shared<OsChild>(pid, out ? *out : nullptr, err ? *err : nullptr, limits_);
    if (!out || !err) {
        (void)child->kill();
        (void)child->wait();
        return std::unexpected(out ? err.error() : out.error());
    }
    return child;
}

}  // namespace tavrins::adapters
