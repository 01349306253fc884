/*
 * Opens files and folders in desktop programs by building argument lists and handing them to a
 * runner. open_in_app looks an id up in a fixed table and goes on to reveal or run; reveal asks
 * the file manager over D-Bus and falls back to xdg-open. Both end in run, which passes the
 * current environment along and turns the outcome into success, NotStarted or Failed. Arguments
 * stay separate strings throughout, so no shell has to parse a path.
 */
#include "tavrins/platform/launcher.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

namespace tavrins::platform {
namespace {

constexpr std::string_view kFileManagerDest = "--dest=org.freedesktop.FileManager1";
constexpr std::string_view kFileManagerObject = "/org/freedesktop/FileManager1";

// An application the page may name, with the argv that opens a folder in it.
// No program means the application has no Linux build.
struct KnownApp {
    std::string_view id;
    std::string_view name;
    std::string_view program;
};

constexpr std::array<KnownApp, 8> kApps{{
    {"xcode", "Xcode", ""},
    {"android", "Android Studio", ""},
    {"vscode", "Visual Studio Code", "code"},
    {"cursor", "Cursor", "cursor"},
    {"antigravity", "Antigravity", ""},
    {"devin", "Devin Desktop", ""},
    {"terminal", "Terminal", "x-terminal-emulator"},
    {"finder", "Files", ""},
}};

// The pointer leads into the static table and so stays valid; an unknown id gives null.
const KnownApp* find_app(std::string_view id) {
    for (const auto& app : kApps) {
        if (app.id == id) return &app;
    }
    return nullptr;
}

// These are the characters a URI may carry unescaped, plus the slash, which has to stay a path
// separator. The ranges are spelled out so that the locale has no say.
bool is_uri_safe(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// The user's login shell when it is named by an absolute path, else sh.
std::string login_shell(const std::vector<std::string>& environment) {
    for (const auto& entry : environment) {
        // Cutting 6 characters keeps the slash: "SHELL=/bin/zsh" gives "/bin/zsh". The first match
        // wins, and "SHELL=zsh" is passed over.
        if (entry.starts_with("SHELL=/")) return entry.substr(6);
    }
    return "/bin/sh";
}

}  // namespace

std::string exit_status_text(int exit_code) {
    // Tested first, as -1 also has the top bit set and would otherwise read "exit code:
    // 0xffffffff".
    if (exit_code == -1) return "terminated by a signal";
    const auto bits = static_cast<std::uint32_t>(exit_code);
    // Other negative codes are shown as their 32 bits in hexadecimal: -2 gives "exit code:
    // 0xfffffffe".
    if ((bits & 0x80000000U) != 0) return fmt::format("exit code: {:#x}", bits);
    return fmt::format("exit code: {}", exit_code);
}

std::string file_uri(const std::filesystem::path& path) {
    std::string out = "file://";
    for (const char ch : path.native()) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_uri_safe(c)) {
            out.push_back(ch);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

bool is_known_app(std::string_view app_id) { return find_app(app_id) != nullptr; }

std::expected<ProcessOutput, PlatformError> run_detached_launch(const std::vector<std::string>& argv,
                                                                const std::vector<std::string>& environment) {
    auto started = start_detached(argv, environment, kLaunchWatch);
    if (!started) return std::unexpected(std::move(started.error()));
    // A program that started but has no exit code to report counts as 0, a success. The output
    // fields stay empty.
    return ProcessOutput{started->exit_code.value_or(0), {}, {}};
}

std::expected<void, LaunchFailure> Launcher::run(const std::vector<std::string>& argv) const {
    auto ran = runner_(argv, current_environment());
    // NotStarted means the runner itself failed; Failed, below, means the program ran and reported
    // an unsuccessful exit.
    if (!ran) return std::unexpected(LaunchFailure{LaunchFailure::Kind::NotStarted, ran.error().text()});
    if (!ran->succeeded()) {
        return std::unexpected(LaunchFailure{LaunchFailure::Kind::Failed, exit_status_text(ran->exit_code)});
    }
    return {};
}

std::expected<void, LaunchFailure> Launcher::reveal(const std::filesystem::path& path, bool is_directory) const {
    // ShowFolders opens the folder itself; ShowItems opens the file's folder
    // with the file selected. --print-reply makes the exit status the call's.
    const std::string method =
        is_directory ? "org.freedesktop.FileManager1.ShowFolders" : "org.freedesktop.FileManager1.ShowItems";
    // dbus-send splits an array argument at commas. file_uri writes a comma as %2C, so a path
    // containing one remains a single element.
    const std::vector<std::string> ask{"dbus-send",
                                       "--session",
                                       "--print-reply",
                                       std::string(kFileManagerDest),
                                       "--type=method_call",
                                       std::string(kFileManagerObject),
                                       method,
                                       "array:string:" + file_uri(path),
                                       "string:"};
    // Whatever made the request fail, the fallback is tried, and the caller then sees the
    // fallback's result alone.
    if (auto asked = run(ask)) return {};
    // Given the file itself, xdg-open would open it in its application, so a file's parent is
    // passed instead.
    const std::filesystem::path folder = is_directory ? path : path.parent_path();
    return run({"xdg-open", folder.string()});
}

std::expected<void, LaunchFailure> Launcher::open_in_app(std::string_view app_id,
                                                         const std::filesystem::path& folder) const {
    const KnownApp* app = find_app(app_id);
    if (app == nullptr) {
        return std::unexpected(
            LaunchFailure{LaunchFailure::Kind::NotStarted, fmt::format("unknown application {}", app_id)});
    }
    // Has to come before the check for an empty program, since this entry has none and would be
    // reported as having no Linux build.
    if (app->id == "finder") return reveal(folder, true);
    if (app->program.empty()) {
        return std::unexpected(
            LaunchFailure{LaunchFailure::Kind::NotStarted, fmt::format("{} has no Linux build", app->name)});
    }
    if (app->id == "terminal") {
        // The terminal runs the user's shell in the folder; "env -C" changes
        // into it without a shell ever reading the path as text.
        return run({std::string(app->program), "-e", "env", "-C", folder.string(), login_shell(current_environment())});
    }
    return run({std::string(app->program), folder.string()});
}

}  // namespace tavrins::platform
