#include "run_supervisor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kEndedFromOutside;
}

// The parent of the process named `pid` by /proc/<pid>/stat: the field after
// the state, which follows the command name in parentheses (a name may hold
// any character, so the last ")" ends it). -1 when it cannot be read.
pid_t parent_of(const char* pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) return -1;
    stat[n] = '\0';
    const char* close_paren = std::strrchr(stat, ')');
    if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0' || close_paren[3] != ' ') return -1;
    return static_cast<pid_t>(std::strtol(close_paren + 4, nullptr, 10));
}

// Sends SIGKILL to every child of this process. A child cannot be reaped by
// anyone else meanwhile, so its id names no other process.
void kill_children() {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (parent_of(entry->d_name) == self) ::kill(static_cast<pid_t>(std::atol(entry->d_name)), SIGKILL);
    }
    ::closedir(proc);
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
    int started = 0;
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || signals < 0) started = errno;

    pid_t cli = -1;
    if (started == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addchdir_np(&actions, argv[4]);
        // The CLI gets a group of its own, plain signal dispositions and an
        // empty mask: nothing of ours, and no group kill of its reaches us.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        started = posix_spawnp(&cli, argv[5], &actions, &attributes, argv + 5, envp);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    const std::int32_t code = started;
    (void)!::write(report, &code, sizeof code);
    ::close(report);
    if (started != 0) return kNotStarted;

    // Only the run's own processes hold its output pipes from here on, so
    // they close when the last of them ends.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);

    // The CLI's end is watched through a pidfd: a library of the program may
    // have started a thread before us, and a SIGCHLD taken by that thread
    // would never reach the signalfd (which is non-blocking for the same
    // reason: a signal it showed may be gone when it is read). Without pidfds,
    // the poll wakes up on a short period instead.
    const int cli_end = static_cast<int>(::syscall(SYS_pidfd_open, cli, 0));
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
