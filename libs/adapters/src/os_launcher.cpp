#include "tavrins/adapters/os_launcher.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_mark.hpp"
#include "run_supervisor.hpp"
#include "tavrins/platform/posix.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/store/shown_path.hpp"

namespace tavrins::adapters {
namespace {

using platform::c_strings;
using platform::Fd;

using Kind = ChildProcessError::Kind;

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

// "start claude: Too many open files": what failed, the program, the system's reason.
ChildProcessError refused(Kind kind, std::string_view step, std::string_view program, std::string_view reason) {
    return {kind, fmt::format("{} {}: {}", step, program, reason)};
}

ChildProcessError start_refused(std::string_view program, int code) {
    return refused(Kind::StartFailed, "start", program, std::strerror(code));
}

// Only an exec can say that the program is not there: a missing file, a
// folder on its path that is not one, or a file the system cannot run.
bool is_missing_program(int code) { return code == ENOENT || code == ENOTDIR || code == EACCES || code == ENOEXEC; }

// The marks of a test run that started this program (the C++ suite's and
// the browser suite's, whose checks look for programs left running by
// them), passed on to every program a run starts, its supervisor first: a
// leaked supervisor or CLI is then seen, and named, like any other program
// of the tests. Only these marks: the run's environment stays the one given.
constexpr std::array<const char*, 3> kLeakCheckMarks{"TAVRINS_TEST_RUN", "TAVRINS_E2E_RUN", "TAVRINS_E2E_DAY"};

// One reader thread's pipe as it is drained into its sink. The thread owns
// the pipe; the child handle waits, once the run has exited, until the
// reader has taken the last bytes, or lets the pipe go when it stays open
// with nothing coming.
struct PipeReading {
    explicit PipeReading(std::shared_ptr<OutputSink> into) : sink(std::move(into)) {}

    std::mutex mutex;  // held while the sink takes a piece
    std::condition_variable moved;
    const std::shared_ptr<OutputSink> sink;
    // When the reader last took bytes or finished with them.
    std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
    bool done = false;    // end of file, or a read error
    bool let_go = false;  // the handle gave up: the rest is drained unread
};

void read_pipe(Fd pipe, std::shared_ptr<PipeReading> reading) {
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(reading->mutex);
        if (!reading->let_go) reading->sink->take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        reading->last_moved = std::chrono::steady_clock::now();
        reading->moved.notify_all();
    }
    std::lock_guard lock(reading->mutex);
    reading->done = true;
    reading->moved.notify_all();
}

// Waits until the reader has come to the pipe's end. The grace counts only
// while nothing moves: a reader still at work on what came (a long line
// being read) is waited for, and only a pipe that something outside the run
// holds open, silent for the grace, is let go. From then on the sink is
// called no more.
void wait_drained(PipeReading& reading, std::chrono::milliseconds grace) {
    std::unique_lock lock(reading.mutex);
    while (!reading.done) {
        const auto seen = reading.last_moved;
        const bool moved =
            reading.moved.wait_until(lock, seen + grace, [&] { return reading.done || reading.last_moved != seen; });
        if (!moved) {
            reading.let_go = true;
            return;
        }
    }
}

// The run's process is its supervisor: its exit is the CLI's, and closing its
// lifeline ends the CLI with every process it started.
class OsChild final : public ClaudeChildHandle {
public:
    OsChild(std::string program, pid_t supervisor, RunMark mark, Fd lifeline, std::shared_ptr<PipeReading> out,
            std::shared_ptr<PipeReading> err, std::shared_ptr<FirstOutputBytes> err_text, OsLauncherLimits limits)
        : program_(std::move(program)),
          pid_(supervisor),
          mark_(std::move(mark)),
          lifeline_(std::move(lifeline)),
          stdout_(std::move(out)),
          stderr_(std::move(err)),
          stderr_text_(std::move(err_text)),
          limits_(limits),
          started_(std::chrono::steady_clock::now()) {}

    OsChild(const OsChild&) = delete;
    OsChild& operator=(const OsChild&) = delete;

    // The last holder ends the run (the lifeline closes with this handle) and
    // leaves the supervisor to a reaper, so it never stays a zombie. Where no
    // thread can be had, the supervisor is reaped here: with its lifeline
    // closed it ends the run and exits at once.
    ~OsChild() override {
        if (reaped_) return;
        lifeline_.reset();
        const auto reap = [pid = pid_] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        };
        try {
            std::thread(reap).detach();
        } catch (const std::system_error&) {
            reap();
        }
    }

    std::expected<ChildOutput, ChildProcessError> wait() override {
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
        // A supervisor that exited ended every process of the run first. One
        // killed could not: what is left of the run is ended here, before
        // the run is reported over, so that nothing of it writes on.
        if (supervisor_killed_) (void)end_marked_processes(mark_, limits_.pipe_grace);
        // The pipes are closed or closing: the readers take their last bytes.
        const auto out = take(stdout_);
        const auto err = take(stderr_);
        for (auto* reading : {out.get(), err.get()}) {
            if (reading != nullptr) wait_drained(*reading, limits_.pipe_grace);
        }
        ChildOutput output;
        // A second wait finds the slots empty: the output went with the first.
        if (err) output.stderr_text = platform::into_lossy_utf8(stderr_text_->taken());
        output.exit_code = reap();
        output.success = output.exit_code == 0;
        if (overran) {
            return std::unexpected(ChildProcessError{
                Kind::WaitFailed,
                fmt::format("{} ran past its time limit of {} s", program_,
                            std::chrono::duration_cast<std::chrono::seconds>(limits_.max_run_time).count())});
        }
        return output;
    }

    // Closes the lifeline: the supervisor kills the CLI and everything it
    // started, a setsid or double-forked descendant included, and exits 1.
    std::expected<void, ChildProcessError> kill() override {
        std::lock_guard lock(mutex_);
        lifeline_.reset();
        return {};
    }

private:
    std::expected<bool, ChildProcessError> poll_exit() {
        std::lock_guard lock(mutex_);
        if (reaped_ || exited_) return true;
        siginfo_t info{};
        // WNOWAIT leaves the exited process unreaped, keeping its id ours.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR)
                return std::unexpected(refused(Kind::WaitFailed, "watch", program_, std::strerror(errno)));
        }
        exited_ = info.si_pid == pid_;
        supervisor_killed_ = exited_ && info.si_code != CLD_EXITED;
        return exited_;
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

    std::shared_ptr<PipeReading> take(std::shared_ptr<PipeReading>& slot) {
        std::lock_guard lock(slots_);
        return std::exchange(slot, nullptr);
    }

    const std::string program_;  // as the start named it
    const pid_t pid_;
    const RunMark mark_;
    std::mutex mutex_;  // the process: exit poll, lifeline and reap
    Fd lifeline_;
    bool exited_ = false;
    bool supervisor_killed_ = false;
    bool reaped_ = false;
    int exit_code_ = -1;
    std::mutex slots_;
    std::shared_ptr<PipeReading> stdout_;
    std::shared_ptr<PipeReading> stderr_;
    const std::shared_ptr<FirstOutputBytes> stderr_text_;
    const OsLauncherLimits limits_;
    const std::chrono::steady_clock::time_point started_;
};

struct SpawnSettings {
    platform::FileActions actions;
    platform::SpawnAttributes attributes;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Above the standard streams: in a program started with one of them closed,
// a pipe there would be overwritten by the child's own stream set-up.
// Their failures are the system's errno.
std::expected<Fd, int> above_standard_streams(Fd fd) {
    if (fd.get() > STDERR_FILENO) return fd;
    Fd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved) return std::unexpected(errno);
    return moved;
}

std::expected<Pipe, int> open_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    auto read = above_standard_streams(Fd(fds[0]));
    auto write = above_standard_streams(Fd(fds[1]));
    if (!read) return std::unexpected(read.error());
    if (!write) return std::unexpected(write.error());
    return Pipe{std::move(*read), std::move(*write)};
}

// The file the supervisor starts, found before it changes into the run's
// folder: a bare name is looked up on this program's PATH, as the CLI's own
// start always was, and only in its absolute folders. An empty element (the
// current folder) or a relative one would name a folder of the workspace once
// the supervisor stands in it, and run a file of the client's by the CLI's name.
std::expected<std::string, int> program_on_path(const std::string& program) {
    if (program.empty()) return std::unexpected(ENOENT);
    if (program.find('/') != std::string::npos) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(program, ec);
        if (ec) return std::unexpected(ec.value());
        return absolute.string();
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (dir.starts_with('/')) {
            const std::string candidate = fmt::format("{}/{}", dir, program);
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::unexpected(ENOENT);
        dirs.remove_prefix(colon + 1);
    }
}

// The supervisor's word on the program's start: its pid when it started,
// else the system's reason and the step that failed. A supervisor that ended
// without a word failed to run.
std::expected<pid_t, ChildProcessError> read_start_report(const Fd& report, std::string_view program,
                                                          const std::filesystem::path& cwd) {
    std::int32_t words[2] = {0, -1};
    std::size_t got = 0;
    while (true) {
        const ssize_t n = ::read(report.get(), reinterpret_cast<char*>(words) + got, sizeof words - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof words)
        return std::unexpected(refused(Kind::StartFailed, "start", program, "its run supervisor ended first"));
    if (words[0] == 0) return static_cast<pid_t>(words[1]);
    switch (static_cast<StartStep>(words[1])) {
        case StartStep::Program:
            if (is_missing_program(words[0]))
                return std::unexpected(refused(Kind::NotFound, "start", program, std::strerror(words[0])));
            break;
        case StartStep::WorkingFolder:
            return std::unexpected(refused(Kind::StartFailed, "start",
                                           fmt::format("{} in {}", program, store::shown_path(cwd)),
                                           std::strerror(words[0])));
        case StartStep::Supervisor:
            break;
    }
    return std::unexpected(start_refused(program, words[0]));
}

std::expected<std::shared_ptr<PipeReading>, ChildProcessError> start_reader(std::string_view program, Fd pipe,
                                                                            std::shared_ptr<OutputSink> sink) {
    auto reading = std::make_shared<PipeReading>(std::move(sink));
    try {
        std::thread(read_pipe, std::move(pipe), reading).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(refused(Kind::StartFailed, "start", program,
                                       fmt::format("no thread for its output: {}", e.code().message())));
    }
    return reading;
}

}  // namespace

std::vector<std::string> claude_child_environment() {
    std::vector<std::string> env;
    for (const char* name : kPassedVariables) {
        if (const char* value = std::getenv(name)) env.push_back(fmt::format("{}={}", name, value));
    }
    return env;
}

void FirstOutputBytes::take(std::string_view bytes) {
    bytes_.append(bytes.substr(0, std::min(bytes.size(), cap_ - std::min(cap_, bytes_.size()))));
}

std::expected<std::shared_ptr<ClaudeChildHandle>, ChildProcessError> OsProgramLauncher::spawn(
    const ClaudeLaunchRequest& request, std::shared_ptr<OutputSink> output) {
    const std::string name = platform::lossy_utf8(request.program);
    const auto program = program_on_path(request.program);
    if (!program) {
        const Kind kind = program.error() == ENOENT ? Kind::NotFound : Kind::StartFailed;
        return std::unexpected(refused(kind, "start", name, std::strerror(program.error())));
    }
    // Close-on-exec: no other child ever inherits this run's pipes; the
    // supervisor gets its ends by name below.
    auto out = open_pipe();
    if (!out) return std::unexpected(start_refused(name, out.error()));
    auto err = open_pipe();
    if (!err) return std::unexpected(start_refused(name, err.error()));
    auto lifeline = open_pipe();
    if (!lifeline) return std::unexpected(start_refused(name, lifeline.error()));
    auto report = open_pipe();
    if (!report) return std::unexpected(start_refused(name, report.error()));

    SpawnSettings spawn;
    if (auto streams = spawn.actions.read_nothing_and_write_to(out->write.get(), err->write.get()); !streams)
        return std::unexpected(start_refused(name, streams.error()));
    // A descriptor duplicated onto itself loses close-on-exec in the child only.
    posix_spawn_file_actions_adddup2(spawn.actions.get(), lifeline->read.get(), lifeline->read.get());
    posix_spawn_file_actions_adddup2(spawn.actions.get(), report->write.get(), report->write.get());
    // A group of its own: a terminal's signals to the application's group
    // leave the run alone, and the run ends only when its lifeline says so
    // (the CLI below it has a session of its own).
    spawn.attributes.set_flags_with_plain_signals(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(spawn.attributes.get(), 0);

    std::vector<std::string> argv{"tavrins-run-supervisor",
                                  kRunSupervisorFlag,
                                  std::to_string(lifeline->read.get()),
                                  std::to_string(report->write.get()),
                                  request.cwd.string(),
                                  *program};
    argv.insert(argv.end(), request.args.begin(), request.args.end());
    const auto args = c_strings(argv);
    if (!args) return std::unexpected(start_refused(name, args.error()));
    auto token = platform::random_hex(16);
    if (!token) return std::unexpected(refused(Kind::StartFailed, "start", name, token.error().text()));
    RunMark mark{-1, fmt::format("{}={}", kRunMarkVariable, *token)};
    std::vector<std::string> environment = environment_;
    environment.push_back(mark.entry);
    for (const char* name : kLeakCheckMarks) {
        if (const char* value = std::getenv(name)) environment.push_back(fmt::format("{}={}", name, value));
    }
    const auto envp = c_strings(environment);
    if (!envp) return std::unexpected(start_refused(name, envp.error()));
    pid_t pid = -1;
    // The running program itself, whatever file now lies at its path.
    const int rc =
        ::posix_spawn(&pid, "/proc/self/exe", spawn.actions.get(), spawn.attributes.get(), args->data(), envp->data());
    if (rc != 0) return std::unexpected(start_refused(name, rc));
    // Only the run keeps the write ends of its output, so the readers see end
    // of file when it is gone; only the supervisor keeps the lifeline's read end.
    out->write.reset();
    err->write.reset();
    lifeline->read.reset();
    report->write.reset();

    auto cli = read_start_report(report->read, name, request.cwd);
    if (!cli) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return std::unexpected(cli.error());
    }
    mark.session = *cli;
    auto err_text = std::make_shared<FirstOutputBytes>(limits_.max_stderr_bytes);
    auto out_reading = start_reader(name, std::move(out->read), std::move(output));
    // A copy, not a move: the failure of the first reader is the one reported.
    auto err_reading = out_reading ? start_reader(name, std::move(err->read), err_text) : out_reading;
    auto child = std::make_shared<OsChild>(name, pid, std::move(mark), std::move(lifeline->write),
                                           out_reading ? *out_reading : nullptr, err_reading ? *err_reading : nullptr,
                                           std::move(err_text), limits_);
    if (!out_reading || !err_reading) {
        (void)child->kill();
        (void)child->wait();
        return std::unexpected(out_reading ? err_reading.error() : out_reading.error());
    }
    return child;
}

}  // namespace tavrins::adapters
