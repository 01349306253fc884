// Running one test of the current test binary in a child process, for tests
// that kill that child mid-operation and look at what it left.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tavrins/testing/eventually.hpp"

extern char** environ;

namespace tavrins::testing {

// Whether process `pid` is gone, not even a zombie, within `within`.
inline bool process_gone_within(pid_t pid, std::chrono::milliseconds within = kPatience) {
    return eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, within);
}

// Starts this binary again with only `test` selected and `variable`=`value`
// added to the environment (without the parent's GTEST_ settings). Returns
// the child's pid, or -1.
inline pid_t start_child_test(std::string_view test, std::string_view variable, std::string_view value) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("GTEST_")) env.emplace_back(*e);
    }
    env.push_back(std::string(variable) + "=" + std::string(value));
    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=" + std::string(test)};
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Waits for the child to create `marker`, for as long as a busy machine
// may take.
inline void wait_for_marker(const std::filesystem::path& marker) {
    eventually([&] { return std::filesystem::exists(marker); });
}

// Runs `test` as a child to its end and gives how long it ran after it
// created `marker`, or nothing when it did not start or did not exit 0.
inline std::optional<std::chrono::microseconds> time_child_test(std::string_view test, std::string_view variable,
                                                                std::string_view value,
                                                                const std::filesystem::path& marker) {
    const pid_t child = start_child_test(test, variable, value);
    if (child <= 0) return std::nullopt;
    wait_for_marker(marker);
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
}

// Starts `test` as a child, waits for it to create `marker`, lets it run
// for `delay` more and kills it with SIGKILL. False when it did not start.
inline bool kill_child_test_after(std::string_view test, std::string_view variable, std::string_view value,
                                  const std::filesystem::path& marker, std::chrono::microseconds delay) {
    const pid_t child = start_child_test(test, variable, value);
    if (child <= 0) return false;
    wait_for_marker(marker);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return true;
}

}  // namespace tavrins::testing
