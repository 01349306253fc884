// Running a child program to completion and capturing what it says.
//
// The child gets exactly the argv and the environment it is given: no shell
// ever parses a command line, and nothing of ours leaks in unless the caller
// passes it. Standard input is empty; standard output and standard error are
// read whole, side by side, so that a chatty child never blocks on a full pipe.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

struct ProcessOutput {
    int exit_code = -1;  // -1 when the child ended by a signal
    std::string stdout_bytes;
    std::string stderr_bytes;

    [[nodiscard]] bool succeeded() const { return exit_code == 0; }
};

// Starts argv[0] (a bare name is searched on the program's own PATH) with
// `environment` ("NAME=value" entries) and waits for it without a time limit.
// The error is the operating system's when the child cannot be started,
// such as ENOENT ("No such file or directory") for a program that is not
// installed.
[[nodiscard]] std::expected<ProcessOutput, PlatformError> run_process(const std::vector<std::string>& argv,
                                                                      const std::vector<std::string>& environment);

// This process's own environment as "NAME=value" entries.
[[nodiscard]] std::vector<std::string> current_environment();

// `environment` with `name` set to `value`, replacing any earlier entry.
[[nodiscard]] std::vector<std::string> with_variable(std::vector<std::string> environment, std::string_view name,
                                                     std::string_view value);

}  // namespace tavrins::platform
