/*
 * Checks run_process, which starts a program with a given argv and environment and returns its two
 * output streams and exit code, or a system error if it could not start. A nonzero exit is still a
 * result, not an error. The last test covers with_variable, which edits an environment list.
 */
#include "tavrins/platform/process.hpp"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

TEST(RunProcess, PassesArgvVerbatimAndCapturesBothStreamsAndTheStatus) {
    // Each argument reaches the child as one word: no shell splits or expands it.
    auto run = run_process({"sh", "-c", "printf '%s|' \"$@\"; printf 'oops' >&2; exit 3", "sh", "a b", "$HOME", "*"},
                           {"PATH=/usr/bin:/bin"});
    ASSERT_TRUE(run.has_value()) << run.error().text();
    // The "sh" after the script becomes $0, so "$@" holds the last three words, and printf repeats
    // its format for each of them.
    EXPECT_EQ(run->stdout_bytes, "a b|$HOME|*|");
    EXPECT_EQ(run->stderr_bytes, "oops");
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_FALSE(run->succeeded());
}

TEST(RunProcess, TheChildSeesOnlyTheGivenEnvironmentAndEmptyInput) {
    // cat copies its input until the end, so it would hang here if the child were given an open
    // terminal or pipe.
    auto run = run_process({"sh", "-c", "env; cat"}, {"ONLY=this", "PATH=/usr/bin:/bin"});
    ASSERT_TRUE(run.has_value()) << run.error().text();
    EXPECT_NE(run->stdout_bytes.find("ONLY=this\n"), std::string::npos);
    EXPECT_EQ(run->stdout_bytes.find("HOME="), std::string::npos);
    EXPECT_TRUE(run->succeeded());
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // This is more than a Linux pipe holds by default (65536 bytes). Reading standard output to
    // its end first would leave the child stuck on a full standard error, and both would wait
    // forever.
    auto run =
        run_process({"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, {"PATH=/usr/bin:/bin"});
    ASSERT_TRUE(run.has_value()) << run.error().text();
    EXPECT_EQ(run->stdout_bytes.size(), 300000U);
    EXPECT_EQ(run->stderr_bytes.size(), 300000U);
}

TEST(RunProcess, AProgramThatCannotStartIsTheSystemError) {
    // An empty argv names no program and gives the same error as an unknown name.
    for (const auto& argv : {std::vector<std::string>{"tavrins-no-such-program"}, std::vector<std::string>{}}) {
        const auto run = run_process(argv, {});
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error(), PlatformError::system(ENOENT));
        EXPECT_EQ(run.error().text(), "No such file or directory");
    }
}

TEST(RunProcess, AnArgumentOrVariableHoldingANulStartsNothing) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL. Passed on as a C string, the first case would be
    // cut to "/bin/sh" and would start a shell.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"/bin/sh\0garbage"s}, {}},
        {{"sh", "-c", "touch \"$0\"", "/tmp/x\0y"s}, {"PATH=/usr/bin:/bin"}},
        {{"true"}, {"PATH=/usr/bin:/bin\0:/tmp"s}},
    };
    for (const auto& [argv, environment] : cases) {
        const auto run = run_process(argv, environment);
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error(), PlatformError::system(EINVAL));
    }
}

TEST(WithVariable, ReplacesAnEarlierEntryOfThatNameOnly) {
    // The second name begins with the first, so names must be compared up to the equals sign. The
    // new entry goes to the end.
    const auto env =
        with_variable({"GIT_TERMINAL_PROMPT=1", "GIT_TERMINAL_PROMPTX=1", "A=b"}, "GIT_TERMINAL_PROMPT", "0");
    EXPECT_EQ(env, (std::vector<std::string>{"GIT_TERMINAL_PROMPTX=1", "A=b", "GIT_TERMINAL_PROMPT=0"}));
}

}  // namespace
}  // namespace tavrins::platform
