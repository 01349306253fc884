// Running a child program to completion and capturing what it says.
//
// The child gets exactly the argv and the environment it is given: no shell
// ever parses a command line, and nothing of ours leaks in unless the caller
// passes it. Standard input is empty; standard output and standard error are
// read whole, side by side, so that a chatty child never blocks on a full pipe.
// Every child starts with no signal blocked and every signal at its default
// action, whatever the starting thread blocks or ignores.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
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

// What became of a program started on its own while it was watched.
struct DetachedStart {
    std::optional<int> exit_code;  // absent: still running, left to itself; -1: ended by a signal

    // Ended with 0, or still running: the program took its start.
    [[nodiscard]] bool succeeded() const { return !exit_code || *exit_code == 0; }
};

// Starts argv[0] (a bare name is searched on the program's own PATH) with
// `environment` in a session of its own, its standard streams on the null
// device, so nothing of ours is held by it or by what it starts. Watches it
// for at most `watch`: a program that ends in that time gives its exit code;
// one still running then is left to run and is reaped by a thread of ours when
// it ends, so it never stays a zombie. The error is the operating system's
// when the program cannot be started.
[[nodiscard]] std::expected<DetachedStart, PlatformError> start_detached(const std::vector<std::string>& argv,
                                                                         const std::vector<std::string>& environment,
                                                                         std::chrono::milliseconds watch);

// This process's own environment as "NAME=value" entries.
[[nodiscard]] std::vector<std::string> current_environment();

// `environment` with `name` set to `value`, replacing any earlier entry.
[[nodiscard]] std::vector<std::string> with_variable(std::vector<std::string> environment, std::string_view name,
                                                     std::string_view value);

}  // namespace tavrins::platform
