// The desktop program itself is the supervisor its CLI runs are started
// under: started with the supervisor flag it never becomes the application,
// it runs the CLI, and it leaves no process of the run behind, whether the
// CLI ends or its lifeline closes (a cancel, or the application gone).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/posix.hpp"
#include "tavrins/testing/child_test.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::app::harness {
namespace {

using platform::Fd;

struct Pipe {
    Fd read;
    Fd write;
};

Pipe open_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {Fd(fds[0]), Fd(fds[1])};
}

std::string read_all(const Fd& fd) {
    std::string out;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// One supervised run of `script` under /bin/sh in `cwd`.
class SupervisedRun {
public:
    SupervisedRun(const std::filesystem::path& cwd, const std::string& program, const std::string& script)
        : out_(open_pipe()), lifeline_(open_pipe()), report_(open_pipe()) {
        platform::FileActions actions;
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), out_.write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), lifeline_.read.get(), lifeline_.read.get());
        posix_spawn_file_actions_adddup2(actions.get(), report_.write.get(), report_.write.get());
        const std::vector<std::string> argv{TAVRINS_BIN,
                                            "--tavrins-run-supervisor",
                                            std::to_string(lifeline_.read.get()),
                                            std::to_string(report_.write.get()),
                                            cwd.string(),
                                            program,
                                            "-c",
                                            script};
        const auto args = platform::c_strings(argv).value();
        const std::vector<std::string> env{"PATH=/usr/bin:/bin"};
        const auto envp = platform::c_strings(env).value();
        EXPECT_EQ(::posix_spawn(&pid_, TAVRINS_BIN, actions.get(), nullptr, args.data(), envp.data()), 0);
        out_.write.reset();
        lifeline_.read.reset();
        report_.write.reset();
    }

    // The supervisor's word on the start: 0 or the system's error number.
    std::int32_t start_report() {
        std::int32_t code = -1;
        EXPECT_EQ(::read(report_.read.get(), &code, sizeof code), static_cast<ssize_t>(sizeof code));
        return code;
    }
    void close_lifeline() { lifeline_.write.reset(); }
    // The output up to its first line feed.
    std::string first_line() {
        std::string out;
        char c = 0;
        while (out.find('\n') == std::string::npos && ::read(out_.read.get(), &c, 1) == 1) out.push_back(c);
        return out;
    }
    std::string output() { return read_all(out_.read); }
    int exit_code() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    Pipe out_;
    Pipe lifeline_;
    Pipe report_;
    pid_t pid_ = 0;
};

TEST(RunSupervisor, TheDesktopProgramLeavesNoProcessOfARunBehind) {
    struct Case {
        std::string tail;  // what the CLI does once its escaped child runs
        bool close_lifeline;
        int exit_code;
    };
    const std::vector<Case> cases{
        {"exit 4", false, 4},
        {"sleep 300", true, 1},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        SupervisedRun run(dir.path(), "/bin/sh",
                          "setsid sh -c 'echo $$ > escaped.pid; exec sleep 300' </dev/null >/dev/null 2>&1 &\n"
                          "while [ ! -s escaped.pid ]; do sleep 0.01; done\necho started\n" +
                              c.tail);
        ASSERT_EQ(run.start_report(), 0) << c.tail;
        pid_t escaped = 0;
        testing::eventually([&] { return static_cast<bool>(std::ifstream(dir.path() / "escaped.pid") >> escaped); });
        ASSERT_GT(escaped, 0) << c.tail;
        EXPECT_EQ(run.first_line(), "started\n") << c.tail;
        if (c.close_lifeline) run.close_lifeline();
        EXPECT_EQ(run.output(), "") << c.tail;  // the pipe reached its end
        EXPECT_EQ(run.exit_code(), c.exit_code) << c.tail;
        EXPECT_TRUE(testing::process_gone_within(escaped))
            << c.tail << ": the setsid child " << escaped << " still runs";
        ::kill(escaped, SIGKILL);
    }
}

TEST(RunSupervisor, AProgramThatCannotStartIsReported) {
    testing::TempDir dir;
    SupervisedRun run(dir.path(), (dir.path() / "absent").string(), "");
    EXPECT_EQ(run.start_report(), ENOENT);
    EXPECT_EQ(run.exit_code(), 127);
}

}  // namespace
}  // namespace tavrins::app::harness
