// The git program run for a test, as no person's settings would run it: a
// fixed identity, no user or system configuration, no signing. Every test
// target can include it as "tavrins/testing/git_program.hpp".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tavrins/platform/process.hpp"

namespace tavrins::testing {

// Runs `git -C folder args…`; what it wrote to standard output, or, when
// it failed or could not start, what it said or why.
inline std::expected<std::string, std::string> run_git(const std::filesystem::path& folder,
                                                       const std::vector<std::string>& args) {
    std::vector<std::string> argv{"git",
                                  "-C",
                                  folder.string(),
                                  "-c",
                                  "user.name=Test",
                                  "-c",
                                  "user.email=t@example.org",
                                  "-c",
                                  "init.defaultBranch=main",
                                  "-c",
                                  "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = platform::with_variable(platform::current_environment(), "GIT_CONFIG_GLOBAL", "/dev/null");
    env = platform::with_variable(std::move(env), "GIT_CONFIG_NOSYSTEM", "1");
    auto run = platform::run_process(argv, env);
    if (!run) return std::unexpected(run.error().text());
    if (!run->succeeded()) return std::unexpected(run->stderr_bytes.empty() ? run->stdout_bytes : run->stderr_bytes);
    return std::move(run->stdout_bytes);
}

}  // namespace tavrins::testing
