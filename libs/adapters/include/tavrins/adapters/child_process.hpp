// Running a program to hear what it says, such as the CLI's "--version".
//
// The program runs under the run supervisor (os_launcher.hpp), as a CLI run
// does: with an argv and an explicit environment (no shell), no signal
// blocked and every signal at its default action, and every process it
// starts ended with it. So the answer comes when the program itself exits,
// even when a child of it still holds its output open, and nothing it
// started is left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "tavrins/adapters/child_process_error.hpp"

namespace tavrins::adapters {

struct CapturedRun {
    int exit_code = -1;  // -1 when the program did not exit by itself
    bool timed_out = false;
    std::string stdout_text;  // as UTF-8, each invalid sequence replaced
};

// The most of a program's standard output that is kept.
inline constexpr std::size_t kMaxCapturedBytes = 1u << 20;

// Starts argv[0] (a bare name is searched in the absolute folders of PATH)
// in the root folder, with standard input on the null device and standard
// error dropped, and collects standard output until it exits; after
// `timeout` it is ended, with all it started. A program that cannot be
// started is the launcher's error (os_launcher.hpp): `NotFound` only when
// it is not there or cannot be run.
[[nodiscard]] std::expected<CapturedRun, ChildProcessError> run_captured(const std::vector<std::string>& argv,
                                                                         const std::vector<std::string>& env,
                                                                         std::chrono::milliseconds timeout);

}  // namespace tavrins::adapters
