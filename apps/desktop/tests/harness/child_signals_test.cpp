// Every program tavrins starts begins with no signal blocked and every signal
// at its default action, although the threads that start them block the stop
// signals (only the program's signal waiter takes those) and the program may
// ignore others: a child that kept them would not end on a plain `kill`.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/claude_auth.hpp"
#include "harness_test_controller.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/platform/launcher.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;

// The calling thread as a command task of the program has it: the stop
// signals blocked. And one signal ignored, as a library might leave it.
class AsACommandTask {
public:
    AsACommandTask() {
        sigset_t stop;
        sigemptyset(&stop);
        for (const int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&stop, s);
        pthread_sigmask(SIG_BLOCK, &stop, &mask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGUSR2, &ignore, &usr2_);
    }
    AsACommandTask(const AsACommandTask&) = delete;
    AsACommandTask& operator=(const AsACommandTask&) = delete;
    ~AsACommandTask() {
        sigaction(SIGUSR2, &usr2_, nullptr);
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    sigset_t mask_{};
    struct sigaction usr2_ {};
};

// PATH of this process pointed at `folder` first, for the launcher's fixed
// program names.
class PathFirst {
public:
    explicit PathFirst(const fs::path& folder) {
        if (const char* path = std::getenv("PATH")) old_ = path;
        ::setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;
    ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_ = "/usr/bin:/bin";
};

// Signals 32 and 33 are the C library's own, for its threads: posix_spawn
// hands them to the child ignored, and the child's C library takes them
// back as it starts. No other signal may be blocked or ignored.
constexpr std::uint64_t kLibrarySignals = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);

// The blocked and the ignored signals of a note, as their masks.
std::pair<std::uint64_t, std::uint64_t> masks_of(const std::string& note) {
    const auto value = [&](std::string_view field) -> std::uint64_t {
        const auto at = note.find(field);
        return at == std::string::npos ? ~std::uint64_t{0} : std::stoull(note.substr(at + field.size()), nullptr, 16);
    };
    return {value("SigBlk:\t"), value("SigIgn:\t")};
}

class ChildSignals : public ::testing::Test {
protected:
    // A stand-in that notes into `note` the blocked and ignored signals of
    // the process it was started as, whatever it was started for. The note
    // is taken by the process itself, in place of the shell: a shell changes
    // its own mask while it waits for a child, and clears it for its children.
    std::string stand_in(const std::string& name, const std::string& note) {
        return script(name, "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + note + "'");
    }
    std::string script(const std::string& name, const std::string& body) {
        const auto path = dir.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    // The note once it is whole.
    std::string noted(const std::string& note) {
        std::string text;
        const bool whole = testing::eventually([&] {
            text = fs::exists(note) ? testing::read_file(note) : std::string();
            return text.contains("SigIgn") && text.ends_with("\n");
        });
        return whole ? text : "(nothing noted)";
    }

    testing::TempDir dir;
};

TEST_F(ChildSignals, EveryStartedProgramBeginsWithPlainSignals) {
    AuthEnvironment env;
    env.home = dir.path().string();
    env.child_environment = {"PATH=/usr/bin:/bin"};
    testing::TestHarness h;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);

    struct Start {
        std::string what;
        std::function<void(const std::string& note)> start;
    };
    const std::vector<Start> starts{
        {"the CLI's version check",
         [&](const std::string& note) { (void)claude_cli_version(env, stand_in("claude", note)); }},
        {"the CLI of a run, under its supervisor",
         [&](const std::string& note) {
             adapters::OsProgramLauncher launcher({"PATH=/usr/bin:/bin"}, {});
             auto child = launcher.spawn({stand_in("run-claude", note), {"-p", "hello"}, dir.path()},
                                         std::make_shared<adapters::FirstOutputBytes>(0));
             ASSERT_TRUE(child);
             (void)(*child)->wait();
         }},
        {"the login terminal",
         [&](const std::string& note) {
             env.terminal_program = stand_in("terminal", note);
             const auto cli = script("login-claude", "echo 1.0.0");
             auto probed = probe_claude_auth(*h.runtime, env, {"claude-code", HarnessAuthActionDto::Login, cli});
             ASSERT_TRUE(probed);
             EXPECT_TRUE(probed->login_launched);
         }},
        {"an open in an application",
         [&](const std::string& note) {
             (void)stand_in("bin/code", note);
             const PathFirst path(bin);
             EXPECT_TRUE(platform::Launcher().open_in_app("vscode", dir.path()));
         }},
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::string note = (dir.path() / ("signals-" + std::to_string(i))).string();
        {
            const AsACommandTask task;
            starts[i].start(note);
        }
        const std::string text = noted(note);
        const auto [blocked, ignored] = masks_of(text);
        EXPECT_EQ(blocked, 0u) << starts[i].what << ": " << text;
        EXPECT_EQ(ignored & ~kLibrarySignals, 0u) << starts[i].what << ": " << text;
    }
}

}  // namespace
}  // namespace tavrins::app::harness
