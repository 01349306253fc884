#include "run_supervisor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
// Debian 12's C library declares pidfd_open outside extern "C".
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <initializer_list>

#include "process_table.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/null_device.hpp"

namespace tavrins::adapters {

const char* const kRunSupervisorFlag = "--tavrins-run-supervisor";

namespace {

constexpr int kEndedFromOutside = 1;
constexpr int kNotStarted = 127;

// The signals that ask the supervisor to end the run, and the one that tells
// it a child ended. They are read from a signalfd, never by a handler.
sigset_t supervised_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    return set;
}

bool parse_fd(const char* text, int& fd) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1 << 20) return false;
    fd = static_cast<int>(value);
    return true;
}

// A status from waitpid without WUNTRACED or WCONTINUED: an exit, or an end
// by a signal.
int exit_code_of(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

// Sends SIGKILL to every child of this process. A child cannot be reaped by
// anyone else meanwhile, so its id names no other process.
void kill_children() {
    const pid_t self = ::getpid();
    for_each_process([self](pid_t pid) {
        if (const auto facts = process_facts(pid); facts && facts->parent == self) ::kill(pid, SIGKILL);
    });
}

// Ends every descendant. The children are killed and reaped; as a subreaper
// this process has inherited the orphans of each by the time it is reaped,
// so the next round kills those, until no child is left.
void end_descendants() {
    while (true) {
        kill_children();
        int status = 0;
        if (::waitpid(-1, &status, 0) < 0 && errno != EINTR) return;  // ECHILD: none left
    }
}

// Why the CLI did not start: the system's errno and the step that failed.
struct StartFailure {
    int error = 0;
    StartStep step = StartStep::Supervisor;
};

// The CLI's side of the fork: a session of its own (the run's mark, see
// run_mark.hpp), the supervisor's death as its own, plain signals, its
// working directory, then the program. Only system calls run here: another
// thread of the program may have held a lock at the fork. A failure is
// written to `failure` as its errno and step.
[[noreturn]] void become_cli(const char* cwd, char** argv, char** envp, pid_t supervisor, int failure) {
    StartFailure failed;
    if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failed.error = errno;
    // A supervisor that died before the death signal was asked for would
    // leave this process to run unwatched.
    if (failed.error == 0 && ::getppid() != supervisor) failed.error = ESRCH;
    if (failed.error == 0) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &plain, nullptr);  // those that cannot change fail alone
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::chdir(cwd) != 0) failed = {errno, StartStep::WorkingFolder};
    }
    if (failed.error == 0) {
        ::execve(argv[0], argv, envp);
        failed = {errno, StartStep::Program};
    }
    const std::int32_t words[2] = {failed.error, static_cast<std::int32_t>(failed.step)};
    (void)!::write(failure, words, sizeof words);
    ::_exit(kNotStarted);
}

// Starts the CLI: its pid, or why it did not start.
std::expected<pid_t, StartFailure> start_cli(const char* cwd, char** argv, char** envp) {
    int failure[2];
    if (::pipe2(failure, O_CLOEXEC) != 0) return std::unexpected(StartFailure{errno});
    const pid_t supervisor = ::getpid();
    const pid_t cli = ::fork();
    if (cli == 0) {
        ::close(failure[0]);
        become_cli(cwd, argv, envp, supervisor, failure[1]);
    }
    const int fork_error = errno;
    ::close(failure[1]);
    if (cli < 0) {
        ::close(failure[0]);
        return std::unexpected(StartFailure{fork_error});
    }
    // End of file: the exec closed the pipe, and the CLI runs.
    std::int32_t words[2] = {0, 0};
    ssize_t n = 0;
    do {
        n = ::read(failure[0], words, sizeof words);
    } while (n < 0 && errno == EINTR);
    ::close(failure[0]);
    if (n == 0) return cli;
    int status = 0;
    while (::waitpid(cli, &status, 0) < 0 && errno == EINTR) {}
    if (n != static_cast<ssize_t>(sizeof words)) return std::unexpected(StartFailure{EIO});
    return std::unexpected(StartFailure{words[0], static_cast<StartStep>(words[1])});
}

int supervise(int argc, char** argv, char** envp) {
    int lifeline = -1;
    int report = -1;
    if (argc < 6 || !parse_fd(argv[2], lifeline) || !parse_fd(argv[3], report)) return kNotStarted;
    // Neither pipe is the CLI's business.
    ::fcntl(lifeline, F_SETFD, FD_CLOEXEC);
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    // A report the application no longer reads must not end us before the run.
    ::signal(SIGPIPE, SIG_IGN);
    // An ignored SIGCHLD, which a parent may hand down, would reap the CLI
    // unseen; its end must reach us.
    ::signal(SIGCHLD, SIG_DFL);

    const sigset_t supervised = supervised_signals();
    ::sigprocmask(SIG_BLOCK, &supervised, nullptr);
    const int signals = ::signalfd(-1, &supervised, SFD_CLOEXEC | SFD_NONBLOCK);
    StartFailure failed;
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || signals < 0) failed.error = errno;

    pid_t cli = -1;
    if (failed.error == 0) {
        if (auto spawned = start_cli(argv[4], argv + 5, envp))
            cli = *spawned;
        else
            failed = spawned.error();
    }
    // One write, so that the application reads all of it or nothing.
    const std::int32_t words[2] = {failed.error, failed.error == 0 ? cli : static_cast<std::int32_t>(failed.step)};
    (void)!::write(report, words, sizeof words);
    ::close(report);
    if (failed.error != 0) return kNotStarted;

    // Only the run's own processes hold its output pipes from here on, so
    // they close when the last of them ends.
    if (const platform::Fd null = platform::open_null_device()) {
        ::dup2(null.get(), STDOUT_FILENO);
        ::dup2(null.get(), STDERR_FILENO);
    }

    // The CLI's end is watched through a pidfd: a library of the program may
    // have started a thread before us, and a SIGCHLD taken by that thread
    // would never reach the signalfd (which is non-blocking for the same
    // reason: a signal it showed may be gone when it is read). Without pidfds,
    // the poll wakes up on a short period instead.
    const int cli_end = ::pidfd_open(cli, 0);
    while (true) {
        pollfd watched[3] = {{lifeline, POLLIN, 0}, {signals, POLLIN, 0}, {cli_end, POLLIN, 0}};
        if (::poll(watched, 3, cli_end >= 0 ? -1 : 50) < 0) {
            if (errno == EINTR) continue;
            end_descendants();
            return kEndedFromOutside;
        }
        // Nothing is ever written to the lifeline: readiness means the
        // application closed it (a cancel) or ended.
        if (watched[0].revents != 0) {
            end_descendants();
            return kEndedFromOutside;
        }
        if (watched[1].revents != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo != SIGCHLD) {
                end_descendants();
                return kEndedFromOutside;
            }
        }
        // Orphans that ended are reaped on the way.
        int status = 0;
        for (pid_t ended = ::waitpid(-1, &status, WNOHANG); ended > 0; ended = ::waitpid(-1, &status, WNOHANG)) {
            if (ended == cli) {
                end_descendants();
                return exit_code_of(status);
            }
        }
    }
}

// Runs before main, with the arguments glibc hands to the program's
// initialisers; a program started without the flag goes on as itself.
[[gnu::constructor]] void enter_run_supervisor(int argc, char** argv, char** envp) {
    if (argc < 2 || std::strcmp(argv[1], kRunSupervisorFlag) != 0) return;
    std::_Exit(supervise(argc, argv, envp));
}

}  // namespace
}  // namespace tavrins::adapters
