// Handing a folder or a file to a desktop program outside the system: the
// file manager, a code editor, a terminal.
//
// Every program is named by this module from a fixed table and started with
// an argv and the application's own environment, never through a shell; the
// caller supplies only a path and an application id. A launched program runs
// detached and is never waited for beyond a short watch, so a window the user
// keeps open holds no call. The runner is injected so that tests can see the
// argv without starting any desktop program.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/platform/process.hpp"

namespace tavrins::platform {

// Starts one program for the launcher. Its answer is the program's exit code
// when it ended while watched, or 0 when it took its start and still runs: a
// file manager or an editor left open is a launch that worked.
using ProcessRunner = std::function<std::expected<ProcessOutput, PlatformError>(
    const std::vector<std::string>& argv, const std::vector<std::string>& environment)>;

// How long a launched program is watched for a failure before it is left to
// run on its own: a missing handler or a refused argument shows in that time.
inline constexpr std::chrono::milliseconds kLaunchWatch{1000};

// The launcher's own runner: `start_detached` with `kLaunchWatch`, so a call
// answers within about a second however long the program then stays open.
[[nodiscard]] std::expected<ProcessOutput, PlatformError> run_detached_launch(
    const std::vector<std::string>& argv, const std::vector<std::string>& environment);

struct LaunchFailure {
    enum class Kind : unsigned char {
        NotStarted,  // `text` is the operating system's (or the table's) reason
        Failed,      // `text` is the exit status text
    };
    Kind kind = Kind::NotStarted;
    std::string text;
};

// "exit code: N", the code in hex with "0x" when its highest of 32 bits is
// set, or "terminated by a signal".
[[nodiscard]] std::string exit_status_text(int exit_code);

// "file://" and the path with every byte other than letters, digits, "-._~"
// and "/" percent-encoded, so that no separator of a D-Bus argument survives.
[[nodiscard]] std::string file_uri(const std::filesystem::path& path);

// Whether `app_id` (exactly, case-sensitive) is one of the applications the
// page may ask for: "xcode", "android", "vscode", "cursor", "antigravity",
// "devin", "terminal", "finder".
[[nodiscard]] bool is_known_app(std::string_view app_id);

class Launcher {
public:
    explicit Launcher(ProcessRunner runner = run_detached_launch) : runner_(std::move(runner)) {}

    // Shows `path` in the desktop's file manager: a folder is opened, a file
    // is selected in its folder. Asks the file manager over D-Bus and, when
    // that cannot be started or fails, opens the folder with xdg-open.
    [[nodiscard]] std::expected<void, LaunchFailure> reveal(const std::filesystem::path& path, bool is_directory) const;

    // Opens `folder` in the application `app_id`, which must be known. An
    // application without a Linux build fails as not started.
    [[nodiscard]] std::expected<void, LaunchFailure> open_in_app(std::string_view app_id,
                                                                 const std::filesystem::path& folder) const;

private:
    [[nodiscard]] std::expected<void, LaunchFailure> run(const std::vector<std::string>& argv) const;

    ProcessRunner runner_;
};

}  // namespace tavrins::platform
