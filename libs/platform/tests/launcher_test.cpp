/*
 * Tests how a Launcher shows paths in a file manager and opens folders in applications. One group
 * hands it a ScriptedRunner, which starts nothing, and compares the recorded argv lists and the
 * way start errors and exit codes become a LaunchFailure. The DetachedLaunch group uses a default
 * Launcher that starts real shell scripts placed first on PATH, and looks at timing, sessions,
 * signal masks and early exits. That group changes PATH for the whole process and leaves programs
 * running, so its fixture restores the one and kills the others.
 */
#include "tavrins/platform/launcher.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::platform {
namespace {

// Records every argv and answers from a script: a start failure, or an exit
// code, one per call; once the script ends, every call exits 0.
struct ScriptedRunner {
    std::vector<std::vector<std::string>> calls;
    std::vector<std::expected<int, PlatformError>> answers;

    // The returned function keeps a pointer to this object, so the ScriptedRunner must outlive
    // every Launcher built from it and must stay where it is.
    ProcessRunner runner() {
        return [this](const std::vector<std::string>& argv,
                      const std::vector<std::string>&) -> std::expected<ProcessOutput, PlatformError> {
            calls.push_back(argv);
            // The call is recorded before its answer is looked up, hence the size less one: the
            // first call makes the size 1 and reads answers[0].
            const std::size_t i = calls.size() - 1;
            if (i >= answers.size()) return ProcessOutput{0, {}, {}};
            if (!answers[i]) return std::unexpected(answers[i].error());
            return ProcessOutput{*answers[i], {}, {}};
        };
    }
};

TEST(ExitStatusText, DecimalHexAndSignal) {
    EXPECT_EQ(exit_status_text(1), "exit code: 1");
    // As an int this is -1073741819, so a negative code is not by itself a signal; -1 below is the
    // value that reads as one.
    EXPECT_EQ(exit_status_text(static_cast<int>(0xC0000005U)), "exit code: 0xc0000005");
    EXPECT_EQ(exit_status_text(-1), "terminated by a signal");
}

TEST(FileUri, EncodesEverySeparatorOfADbusArgument) {
    // dbus-send splits an array at commas and a type from its value at colons, so both must be
    // escaped, and the percent sign too, or it would read as an escape. Slashes stay as they are.
    EXPECT_EQ(file_uri("/home/a b/x,y:z%.txt"), "file:///home/a%20b/x%2Cy%3Az%25.txt");
    // Text outside ASCII is escaped byte by byte: the two UTF-8 bytes C3 A4 become %C3%A4.
    EXPECT_EQ(file_uri("/h/\xC3\xA4"), "file:///h/%C3%A4");
}

TEST(Launcher, RevealAsksTheFileManagerOverDbus) {
    ScriptedRunner script;
    const Launcher launcher(script.runner());
    ASSERT_TRUE(launcher.reveal("/w/notes/a.txt", false));
    ASSERT_EQ(script.calls.size(), 1U);
    const std::vector<std::string> expected{"dbus-send",
                                            "--session",
                                            "--print-reply",
                                            "--dest=org.freedesktop.FileManager1",
                                            "--type=method_call",
                                            "/org/freedesktop/FileManager1",
                                            "org.freedesktop.FileManager1.ShowItems",
                                            "array:string:file:///w/notes/a.txt",
                                            "string:"};
    EXPECT_EQ(script.calls[0], expected);
    ASSERT_TRUE(launcher.reveal("/w/notes", true));
    // Index 6 is the method name, as in the argv above; passing true for a directory turns
    // ShowItems into ShowFolders.
    EXPECT_EQ(script.calls[1][6], "org.freedesktop.FileManager1.ShowFolders");
}

TEST(Launcher, RevealFallsBackToXdgOpenOnTheFolder) {
    struct Case {
        // What dbus-send does. Each row makes it fail, by not starting or by exiting 1, because
        // only then is xdg-open asked.
        std::expected<int, PlatformError> dbus;
        std::expected<int, PlatformError> xdg;
        bool is_directory;
        // What xdg-open must be given: the parent folder of a file, but the path itself when it is
        // a directory.
        std::string folder;
        std::optional<LaunchFailure::Kind> failure;
        std::string text;
    };
    const auto not_installed = std::unexpected(PlatformError::system(ENOENT));
    const std::vector<Case> cases{
        {not_installed, 0, false, "/w/notes", std::nullopt, ""},
        {1, 0, true, "/w/notes/a.txt", std::nullopt, ""},
        {1, 4, false, "/w/notes", LaunchFailure::Kind::Failed, "exit code: 4"},
        {1, not_installed, false, "/w/notes", LaunchFailure::Kind::NotStarted, "No such file or directory"},
    };
    for (const auto& c : cases) {
        ScriptedRunner script;
        // Answers are handed out by call number, so dbus-send takes the first and xdg-open the
        // second.
        script.answers = {c.dbus, c.xdg};
        const auto revealed = Launcher(script.runner()).reveal("/w/notes/a.txt", c.is_directory);
        ASSERT_EQ(script.calls.size(), 2U);
        const std::vector<std::string> xdg{"xdg-open", c.folder};
        EXPECT_EQ(script.calls[1], xdg);
        // The result follows xdg-open alone: dbus-send exiting 1 and then xdg-open exiting 0 is a
        // success, and a failure carries the error of xdg-open.
        EXPECT_EQ(revealed.has_value(), !c.failure.has_value());
        if (!revealed && c.failure) {
            EXPECT_EQ(revealed.error().kind, *c.failure);
            EXPECT_EQ(revealed.error().text, c.text);
        }
    }
}

TEST(Launcher, OpensKnownApplicationsByTheirFixedArgv) {
    ScriptedRunner script;
    const Launcher launcher(script.runner());
    ASSERT_TRUE(launcher.open_in_app("vscode", "/w/my folder"));
    ASSERT_TRUE(launcher.open_in_app("cursor", "/w/my folder"));
    ASSERT_TRUE(launcher.open_in_app("terminal", "/w/my folder"));
    ASSERT_TRUE(launcher.open_in_app("finder", "/w/my folder"));
    ASSERT_EQ(script.calls.size(), 4U);
    EXPECT_EQ(script.calls[0], (std::vector<std::string>{"code", "/w/my folder"}));
    EXPECT_EQ(script.calls[1], (std::vector<std::string>{"cursor", "/w/my folder"}));
    // Only the first five words are compared; the sixth, the command env runs, is left open here.
    // The folder is set by env -C, so the terminal needs no option of its own for it.
    ASSERT_EQ(script.calls[2].size(), 6U);
    EXPECT_EQ(std::vector<std::string>(script.calls[2].begin(), script.calls[2].begin() + 5),
              (std::vector<std::string>{"x-terminal-emulator", "-e", "env", "-C", "/w/my folder"}));
    // "finder" goes the same way as reveal on a directory, so the folder arrives as a URI with its
    // space as %20, while the three calls before it carry the plain path as one word.
    EXPECT_EQ(script.calls[3][6], "org.freedesktop.FileManager1.ShowFolders");
    EXPECT_EQ(script.calls[3][7], "array:string:file:///w/my%20folder");
}

TEST(Launcher, ApplicationsWithoutALinuxBuildFailAsNotStarted) {
    for (const auto& [id, text] :
         std::vector<std::pair<std::string, std::string>>{{"xcode", "Xcode has no Linux build"},
                                                          {"android", "Android Studio has no Linux build"},
                                                          {"antigravity", "Antigravity has no Linux build"},
                                                          {"devin", "Devin Desktop has no Linux build"}}) {
        ScriptedRunner script;
        // An id can be known and still have nothing to start here, so is_known_app does not
        // promise that open_in_app succeeds.
        EXPECT_TRUE(is_known_app(id));
        const auto opened = Launcher(script.runner()).open_in_app(id, "/w");
        ASSERT_FALSE(opened) << id;
        EXPECT_EQ(opened.error().kind, LaunchFailure::Kind::NotStarted);
        EXPECT_EQ(opened.error().text, text);
        // The refusal comes before the runner is asked, so no process is tried.
        EXPECT_TRUE(script.calls.empty());
    }
    // Ids are compared with their case, and "code" is the command started for "vscode", not an id.
    EXPECT_FALSE(is_known_app("VSCode"));
    EXPECT_FALSE(is_known_app("code"));
}

// The real runner against stand-ins for an editor, found on PATH as "code".
class DetachedLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "bin");
        saved_path_ = std::getenv("PATH");
        ::setenv("PATH", ((dir_.path() / "bin").string() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override {
        end_stand_ins();
        ::setenv("PATH", saved_path_.c_str(), 1);
    }

    // Kills whatever the stand-in and its child left running.
    void end_stand_ins() {
        for (const char* name : {"standin.pid", "child.pid"}) {
            // A missing or empty file leaves this at 0, and the check below then skips the kill:
            // pid 0 would signal the test's own process group.
            pid_t pid = 0;
            std::ifstream(dir_.path() / name) >> pid;
            if (pid > 0) ::kill(pid, SIGKILL);
            // Without this, the next round's read_pid could take the pid of the process just
            // killed for the new one.
            std::filesystem::remove(dir_.path() / name);
        }
    }

    // The script writes its own pid before the body runs, so end_stand_ins can find it even if the
    // body never ends.
    void stand_in(const std::string& body) {
        const auto path = dir_.path() / "bin" / "code";
        std::ofstream(path) << "#!/bin/sh\necho $$ > '" << dir_.path().string() << "/standin.pid'\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // The pid a stand-in wrote, once it is there; 0 if it never came.
    pid_t read_pid(const std::string& name) const {
        pid_t pid = 0;
        // The shell creates the file before echo fills it, so its existence is not enough; reading
        // is repeated until a positive number comes out.
        testing::eventually([&] { return static_cast<bool>(std::ifstream(dir_.path() / name) >> pid) && pid > 0; });
        return pid;
    }

    testing::TempDir dir_;
    std::string saved_path_;
};

TEST_F(DetachedLaunch, AnswersWithoutWaitingForAProgramThatStaysOpen) {
    // The first keeps running with a child; the second ends at once but leaves
    // a child that would hold a pipe of ours if it had one.
    for (const std::string tail : {"wait", "exit 0"}) {
        // $! is the pid of the sleep just put in the background, which read_pid picks up below.
        stand_in("sleep 60 & echo $! > '" + dir_.path().string() + "/child.pid'\n" + tail);
        const auto started = std::chrono::steady_clock::now();
        const auto opened = Launcher().open_in_app("vscode", dir_.path());
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(opened) << tail << ": " << opened.error().text;
        // Well under the child's 60 s, whatever the machine's load.
        EXPECT_LT(took, std::chrono::seconds(30)) << tail;
        const pid_t child = read_pid("child.pid");
        ASSERT_GT(child, 0) << tail;
        // Signal 0 is not delivered; the call only tells whether the process still exists.
        EXPECT_EQ(::kill(child, 0), 0) << tail << ": the launched program's child must be left running";
        EXPECT_NE(::getsid(child), ::getsid(0)) << tail << ": it runs in a session of its own";
        end_stand_ins();
    }
}

// The program blocks its stop signals for the thread that waits for them;
// what it starts must not go on with them blocked. The started process reads
// its own mask: the shell's is no witness, since a shell blocks every signal
// for a moment each time it waits for a child.
TEST_F(DetachedLaunch, TheProgramStartsWithNoSignalBlocked) {
    // With exec, grep takes the place of the shell, so /proc/self is the very process that was
    // launched and not a child of it.
    stand_in("exec grep SigBlk /proc/self/status > '" + (dir_.path() / "blocked").string() + "'");
    sigset_t stop;
    sigset_t before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGHUP);
    sigaddset(&stop, SIGTERM);
    // A new process inherits the mask of the thread that starts it, so the signals are blocked in
    // this thread just around the launch. The old mask comes back before the assertion, which may
    // leave the test early.
    pthread_sigmask(SIG_BLOCK, &stop, &before);
    const auto opened = Launcher().open_in_app("vscode", dir_.path());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(opened) << opened.error().text;
    // Each bit stands for one signal. Had the mask been inherited, SIGHUP (1) and SIGTERM (15)
    // would show as 4001 at the end.
    EXPECT_EQ(testing::read_file(dir_.path() / "blocked"), "SigBlk:\t0000000000000000\n");
}

TEST_F(DetachedLaunch, AFailureWithinTheWatchIsReportedAsBefore) {
    // The script ends at once, while the launch still watches it, so its exit code makes the
    // launch a failure.
    stand_in("exit 3");
    const auto failed = Launcher().open_in_app("vscode", dir_.path());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, LaunchFailure::Kind::Failed);
    EXPECT_EQ(failed.error().text, "exit code: 3");

    // The script goes, and PATH shrinks to its folder alone, so that an editor installed on the
    // machine cannot be found in its place.
    std::filesystem::remove(dir_.path() / "bin" / "code");
    ::setenv("PATH", (dir_.path() / "bin").c_str(), 1);
    const auto missing = Launcher().open_in_app("vscode", dir_.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LaunchFailure::Kind::NotStarted);
    EXPECT_EQ(missing.error().text, "No such file or directory");
}

}  // namespace
}  // namespace tavrins::platform
