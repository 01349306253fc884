/*
 * Runs small shell scripts through run_captured and checks what comes back for a normal exit, an
 * overrun limit and a failed start. Each test works in a folder of its own, which the fixture
 * makes and removes. A non-zero exit and a timeout still come back as results, while a program
 * that cannot start comes back as an error.
 */
#include "tavrins/adapters/child_process.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tavrins/testing/eventually.hpp"

namespace tavrins::adapters {
namespace {

namespace fs = std::filesystem;

class ChildProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name keep test processes that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("tavrins-child-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string script(const std::string& name, const std::string& body) {
        const auto path = dir_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    fs::path dir_;
    const std::vector<std::string> env_{"PATH=/usr/bin:/bin"};
};

TEST_F(ChildProcess, CapturesOutputAndExitCode) {
    // The line sent to stderr must not turn up in stdout_text.
    auto ok = run_captured({script("ok", "echo \"$1\"; echo err >&2"), "--version"}, env_, testing::kPatience);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->stdout_text, "--version\n");
    EXPECT_EQ(ok->exit_code, 0);
    auto failed = run_captured({script("fail", "exit 3")}, env_, testing::kPatience);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exit_code, 3);
}

TEST_F(ChildProcess, KillsAChildThatOverrunsTheLimit) {
    const auto start = std::chrono::steady_clock::now();
    // With exec the shell itself becomes the sleep, so the limit falls on the direct child and no
    // grandchild is left over.
    auto slow = run_captured({script("slow", "exec sleep 30")}, env_, std::chrono::milliseconds(200));
    ASSERT_TRUE(slow);
    EXPECT_TRUE(slow->timed_out);
    // Well under the child's 30 s, whatever the machine's load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(ChildProcess, ReportsAProgramThatCannotStart) {
    auto missing = run_captured({(dir_ / "absent").string()}, env_, testing::kPatience);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ChildProcessError::Kind::NotFound);
    EXPECT_EQ(missing.error().text, "start " + (dir_ / "absent").string() + ": No such file or directory");
}

}  // namespace
}  // namespace tavrins::adapters
