// Starting headless LibreOffice from a test, so that a start can fail only
// for the file it is given.
//
// Every start runs under a time limit with a profile, a home and a temporary
// folder of its own inside the test's folder: nothing LibreOffice writes on a
// first start (the profile, which it then restarts itself to load, its
// caches under the home) is shared with another start. ctest also runs the
// tests that start it one at a time: they are registered with the resource
// lock "libreoffice" (see `tavrins_test`'s RESOURCE_LOCK). soffice ends with
// 0 even when it could not load or write a file, so a test checks the file it
// wanted and shows `describe()` when it is missing: what soffice was asked,
// how it ended and everything it wrote.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrins/platform/process.hpp"

namespace tavrins::testing {

// Seconds a start may take; a first start on a cold machine takes a few.
inline constexpr std::string_view kOfficeTimeLimitSeconds = "180";
// The exit status of `timeout` when the limit ran out.
inline constexpr int kTimedOutStatus = 124;

struct OfficeRun {
    std::vector<std::string> argv;
    platform::ProcessOutput output;
    std::string start_error;  // why the child could not be started at all

    // For a failure message: the command, how it ended, its output and errors.
    [[nodiscard]] std::string describe() const {
        std::string text = "soffice run:";
        for (const std::string& a : argv) text += " " + a;
        if (!start_error.empty()) return text + "\ncould not start: " + start_error;
        text += "\nexit status " + std::to_string(output.exit_code);
        if (output.exit_code == kTimedOutStatus) {
            text += " (the " + std::string(kOfficeTimeLimitSeconds) + " s limit ran out)";
        }
        if (output.exit_code == 127) text += " (not installed: see scripts/install-deps)";
        text += "\n--- standard output ---\n" + output.stdout_bytes;
        text += "\n--- standard error ---\n" + output.stderr_bytes;
        return text;
    }
};

// Runs `soffice --headless <arguments>` with its private folders under
// `folder` (made when missing; the same folder keeps the same profile).
inline OfficeRun run_office(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    const std::filesystem::path profile = folder / "office-profile";
    const std::filesystem::path home = folder / "office-home";
    const std::filesystem::path temporary = folder / "office-tmp";
    for (const auto& path : {home / ".config", home / ".cache", temporary}) std::filesystem::create_directories(path);

    OfficeRun run;
    run.argv = {"timeout",
                "--kill-after=10",
                std::string(kOfficeTimeLimitSeconds),
                "soffice",
                "-env:UserInstallation=file://" + profile.string(),
                "--headless"};
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    auto environment = platform::current_environment();
    for (const auto& [name, value] : std::initializer_list<std::pair<std::string_view, std::filesystem::path>>{
             {"HOME", home},
             {"XDG_CONFIG_HOME", home / ".config"},
             {"XDG_CACHE_HOME", home / ".cache"},
             {"TMPDIR", temporary}}) {
        environment = platform::with_variable(std::move(environment), name, value.string());
    }
    auto output = platform::run_process(run.argv, environment);
    if (output) {
        run.output = std::move(*output);
    } else {
        run.start_error = output.error().text();
    }
    return run;
}

}  // namespace tavrins::testing
