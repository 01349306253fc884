// A small child-process helper for probing a program's output.
// Every child gets an argv and an explicit environment; no shell is involved.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "tavrins/platform/error.hpp"

namespace tavrins::adapters {

struct CapturedRun {
    int exit_code = -1;  // -1 when the child did not exit normally
    bool timed_out = false;
    std::string stdout_text;  // the raw bytes
};

// Starts argv[0] (a bare name is searched on PATH) with standard input closed
// and standard error discarded, collects standard output, and waits at most
// `timeout`; a child still running then is killed and reaped. The error is the
// system's when the child cannot be started.
[[nodiscard]] std::expected<CapturedRun, platform::PlatformError> run_captured(const std::vector<std::string>& argv,
                                                                               const std::vector<std::string>& env,
                                                                               std::chrono::milliseconds timeout);

}  // namespace tavrins::adapters
