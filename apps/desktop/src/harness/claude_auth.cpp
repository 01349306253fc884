/*
 * Finds out whether the Claude Code CLI is installed and has credentials, starts its login in a
 * terminal, and opens its settings file. An AuthEnvironment taken from the process supplies the
 * home directory, the presence of an API key and the variables that child processes get. The probe
 * fills a response from the CLI's version output, the account file in the home directory and the
 * live opt-in, and only then lets verdict_of derive the status from it. A missing or unreadable
 * account file counts as no login, while a system failure to start a program is returned as an
 * error.
 */
#include "harness/claude_auth.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <unistd.h>

#include "runtime/ipc_error/adapters.hpp"
#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "tavrins/adapters/child_process.hpp"
#include "tavrins/platform/launcher.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/platform/whole_file.hpp"

namespace tavrins::app::harness {
namespace {

namespace fs = std::filesystem;

// Text to show when no home directory is known. std::filesystem does not expand the tilde, and
// open_claude_settings does not use this value: without a home it answers not found.
constexpr std::string_view kSettingsFallback = "~/.claude/settings.json";

// What the CLI and the desktop tools need to find their programs, their
// configuration and the user's display.
constexpr std::array<const char*, 13> kPassedVariables{"PATH",
                                                       "HOME",
                                                       "USER",
                                                       "LOGNAME",
                                                       "LANG",
                                                       "LC_ALL",
                                                       "TMPDIR",
                                                       "DISPLAY",
                                                       "WAYLAND_DISPLAY",
                                                       "XDG_RUNTIME_DIR",
                                                       "DBUS_SESSION_BUS_ADDRESS",
                                                       "TERM",
                                                       "XDG_DATA_DIRS"};

// No home, no readable file, invalid UTF-8, broken JSON and a top level that is not an object all
// give the same empty result. Callers may therefore look up keys in the value without testing its
// type again.
std::optional<wire::Value> read_account_file(const AuthEnvironment& env) {
    if (!env.home) return std::nullopt;
    const auto text = platform::read_whole_file(fs::path(*env.home) / ".claude.json");
    if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
    auto parsed = wire::parse_json(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

// Starts a desktop tool as reveal and open do: detached in a session of its
// own, its streams on the null device, and watched for its first second. A
// tool that cannot start, or fails at once, is "{what}: {why}".
wire::CommandResult<void> start_desktop_tool(const std::vector<std::string>& argv, const AuthEnvironment& env,
                                             std::string_view what) {
    // The tool sees only the variables in child_environment, not the whole environment of this
    // process.
    auto started = platform::start_detached(argv, env.child_environment, platform::kLaunchWatch);
    if (!started) return std::unexpected(runtime::into_ipc_error(what, started.error()));
    if (!started->succeeded()) {
        // Reading exit_code here relies on succeeded() being false only for a tool that has ended;
        // one still running has no code to show.
        return std::unexpected(
            wire::IpcErrorDto::internal(fmt::format("{}: {}", what, platform::exit_status_text(*started->exit_code))));
    }
    return {};
}

// Only a JSON true counts: a missing key, the text "true" and the number 1 are all false. The type
// is tested before the value is read.
bool is_true(const wire::Value& object, std::string_view key) {
    const auto* v = object.find(key);
    return v != nullptr && v->is_bool() && v->as_bool();
}

// The result points into top and is valid only as long as top lives, so callers keep the parsed
// file in a variable of their own.
const wire::Value* account_object(const wire::Value& top) {
    const auto* account = top.find("oauthAccount");
    return account != nullptr && account->is_object() ? account : nullptr;
}

// One sign is enough. An empty "oauthAccount" object is no sign, and the first-token entry counts
// as soon as it is a text that is not blank; it is not read as a date.
bool shows_subscription(const wire::Value& top) {
    const auto* account = account_object(top);
    if (account != nullptr && !account->as_object().empty()) return true;
    if (is_true(top, "hasAvailableSubscription") || is_true(top, "hasAvailableMaxSubscription")) return true;
    const auto* first_token = top.find("claudeCodeFirstTokenDate");
    return first_token != nullptr && first_token->is_string() && !platform::is_blank(first_token->as_string());
}

// Goes from the most specific sign to the least. With "hasAvailableSubscription" true and a
// "seatTier" of "team", the account is reached first and the label is "Team", not "Subscription".
// A "claudeMaxTier" of "not_max" gives no label, and the search goes on.
std::optional<std::string> plan_label_of(const wire::Value& top) {
    if (is_true(top, "hasAvailableMaxSubscription")) return "Max";
    if (const auto* tier = top.find("claudeMaxTier"); tier != nullptr && tier->is_string()) {
        if (auto label = claude_plan_label(tier->as_string())) return label;
    }
    if (const auto* account = account_object(top)) {
        // The first of the four that is not blank decides alone; if it maps to no label, the ones
        // after it are not tried.
        const auto tier =
            first_string_field(*account, {"userRateLimitTier", "organizationRateLimitTier", "seatTier", "billingType"});
        if (tier) {
            if (auto label = claude_plan_label(*tier)) return label;
        }
    }
    if (is_true(top, "hasAvailableSubscription")) return "Subscription";
    return std::nullopt;
}

// Only what cannot be turned into another program or option is run.
bool is_runnable_executable(const std::string& executable) {
    // The bare name is left to the search through PATH. Anything else must be an absolute path to
    // an executable regular file, so "--help" or "tools/claude" is refused before a process is
    // started.
    if (executable == "claude") return true;
    const fs::path path(executable);
    if (!path.is_absolute()) return false;
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool names_regular_file(std::string_view path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values other than EOF, so the bytes are taken as
    // unsigned char.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The detail is only a view; verdict_of fills it with string literals, which outlive each use.
struct Verdict {
    HarnessAuthStateDto status;
    HarnessAuthProviderDto provider;
    wire::UiStateDto ui_state;
    std::string_view detail;
    bool live_ready;
};

// The first matching case wins, so the harness must be tested before the version: another harness
// has no cli_version and would otherwise be reported as a missing CLI. Version, credentials and
// opt-in have to be in the response before the call.
Verdict verdict_of(const HarnessAuthStatusResp& r) {
    using S = HarnessAuthStateDto;
    using P = HarnessAuthProviderDto;
    using U = wire::UiStateDto;
    if (r.harness_id != "claude-code") return {S::Unsupported, P::Unknown, U::Stale, "Controller pending", false};
    if (!r.cli_version) return {S::Unavailable, P::Anthropic, U::Stale, "Claude Code CLI not found", false};
    if (r.api_key_present || r.subscription_login_present) {
        // The opt-in does not change the connection status, only the detail and live_ready.
        if (r.live_opt_in) return {S::Connected, P::Anthropic, U::Success, "Live runtime ready", true};
        return {S::Connected, P::Anthropic, U::Success, "Connected; live runtime opt-in is off", false};
    }
    return {S::NeedsLogin, P::Anthropic, U::NeedsReview, "Run login or provide an API key", false};
}

}  // namespace

AuthEnvironment auth_environment_from_process() {
    AuthEnvironment env;
    if (const char* home = std::getenv("HOME")) env.home = home;
    // Only the presence of the key is kept, not its text. The variable is not in kPassedVariables
    // either, so child processes do not receive it from here.
    if (const char* key = std::getenv("ANTHROPIC_API_KEY"))
        env.api_key_present = platform::is_valid_utf8(key) && !platform::is_blank(key);
    // A variable that is not set is left out, while one set to nothing is passed on as "LANG=".
    for (const char* name : kPassedVariables) {
        if (const char* value = std::getenv(name)) env.child_environment.push_back(fmt::format("{}={}", name, value));
    }
    return env;
}

// The order of keys is the order of preference. Values that are missing, not text or blank are
// passed over: with {"email": "  ", "username": " u1 "} the two keys in that order give "u1".
std::optional<std::string> first_string_field(const wire::Value& object, const std::vector<std::string_view>& keys) {
    for (const auto key : keys) {
        const auto* v = object.find(key);
        if (v == nullptr || !v->is_string()) continue;
        const auto trimmed = platform::trim_white_space(v->as_string());
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

std::optional<std::string> claude_plan_label(std::string_view text) {
    const auto trimmed = platform::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string key = ascii_lower(trimmed);
    // Has to come before the substring tests, since "not_max" contains "max" and would be labelled
    // "Max".
    if (key == "none" || key == "not_max") return std::nullopt;
    // Substrings are tested in order and the first hit wins: " Claude_Max_X " is trimmed and
    // lowered to "claude_max_x" and gives "Max", and a text with both "max" and "pro" is "Max"
    // too.
    if (key.contains("max")) return "Max";  // "claude_max" included
    if (key.contains("team")) return "Team";
    if (key.contains("pro")) return "Pro";
    if (key.contains("subscription")) return "Subscription";
    return std::nullopt;
}

std::optional<std::string> claude_settings_path(const AuthEnvironment& env) {
    if (!env.home) return std::nullopt;
    return platform::lossy_utf8((fs::path(*env.home) / ".claude" / "settings.json").string());
}

bool read_claude_account(const AuthEnvironment& env) {
    const auto top = read_account_file(env);
    return top && shows_subscription(*top);
}

// With an API key present the account file is not read at all.
bool claude_credentials_present(const AuthEnvironment& env) { return env.api_key_present || read_claude_account(env); }

// Three outcomes: a version, an empty value for a CLI that is not there or does not answer
// properly, and an error when the system could not run the probe.
wire::CommandResult<std::optional<std::string>> claude_cli_version(const AuthEnvironment& env,
                                                                   const std::string& executable) {
    if (!is_runnable_executable(executable)) return std::nullopt;
    auto run = adapters::run_captured({executable, "--version"}, env.child_environment, env.version_timeout);
    if (!run) {
        // A CLI that is not there is not installed; one the system could not
        // start (no descriptor, process or thread to spare) may well be.
        if (run.error().kind == adapters::ChildProcessError::Kind::NotFound) return std::nullopt;
        return std::unexpected(wire::IpcErrorDto::internal(fmt::format("probe Claude Code CLI: {}", run.error().text)));
    }
    // A CLI that hangs past version_timeout or exits with a failure is treated like one that is
    // not installed.
    if (run->timed_out || run->exit_code != 0) return std::nullopt;
    const auto trimmed = platform::trim_white_space(run->stdout_text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

wire::CommandResult<HarnessAuthStatusResp> probe_claude_auth(HarnessRuntime& runtime, const AuthEnvironment& env,
                                                             const HarnessAuthStatusReq& req) {
    HarnessAuthStatusResp r;
    r.harness_id = req.harness_id;
    // A view into req, copied into the response on the next line. A path that is absent or blank
    // means "claude".
    const auto requested = req.executable_path ? platform::trim_white_space(*req.executable_path) : std::string_view{};
    r.executable_path = requested.empty() ? std::string("claude") : std::string(requested);
    // Another harness is answered "unsupported" without anything of this
    // CLI being started: neither its version probe nor its login.
    const bool supported = req.harness_id == "claude-code";
    if (supported) {
        auto version = claude_cli_version(env, r.executable_path);
        if (!version) return std::unexpected(std::move(version.error()));
        r.cli_version = std::move(*version);
    }
    r.api_key_present = env.api_key_present;
    // Read once and used for both the login sign and the labels further down, so they describe the
    // same state of the file.
    const auto account = read_account_file(env);
    r.subscription_login_present = account && shows_subscription(*account);
    // A failure to read the opt-in fails the whole probe, before a login is started.
    auto live = get_live_runtime(runtime);
    if (!live) return std::unexpected(std::move(live.error()));
    r.live_opt_in = *live;

    // The version read above says whether the CLI answers; it is not asked twice.
    if (supported && req.action == HarnessAuthActionDto::Login && r.cli_version) {
        // The terminal gets the executable as one argument: no shell reads it.
        auto launched =
            start_desktop_tool({env.terminal_program, "-e", r.executable_path, "/login"}, env, "launch Claude login");
        if (!launched) return std::unexpected(std::move(launched.error()));
        // Says that the terminal started and did not fail while watched, not that the login is
        // complete. The account file was read before the launch, so this response still shows the
        // earlier state and a later probe is needed.
        r.login_launched = true;
    }

    if (account) {
        if (const auto* oauth = account_object(*account)) {
            r.account_label = first_string_field(
                *oauth, {"email", "emailAddress", "accountEmail", "username", "displayName", "accountUuid"});
            r.org_label =
                first_string_field(*oauth, {"organizationName", "organization", "orgName", "org", "workspaceName"});
        }
        r.plan_label = plan_label_of(*account);
    }
    // Never empty: the fallback stands in when there is no home.
    r.settings_path = claude_settings_path(env).value_or(std::string(kSettingsFallback));
    r.settings_exists = names_regular_file(r.settings_path);

    const auto verdict = verdict_of(r);
    r.status = verdict.status;
    r.provider = verdict.provider;
    r.ui_state = verdict.ui_state;
    r.detail = verdict.detail;
    r.live_ready = verdict.live_ready;
    r.cli_installed = r.cli_version.has_value();
    if (verdict.status == HarnessAuthStateDto::Unsupported) {
        // Another harness learns nothing about this CLI or its login.
        r.cli_installed = r.api_key_present = r.subscription_login_present = false;
        r.cli_version.reset();
        r.plan_label.reset();
        r.org_label.reset();
        r.account_label.reset();
    }
    // The local account identity has no source on this platform.
    r.account_name.reset();
    r.account_avatar.reset();
    return r;
}

// Takes the path from the environment's home, not from the caller, and answers not found before
// the opener is started. Success means that the opener did not fail during its watch.
wire::CommandResult<wire::EmptyResp> open_claude_settings(const AuthEnvironment& env) {
    const auto path = claude_settings_path(env);
    if (!path || !names_regular_file(*path)) return std::unexpected(wire::IpcErrorDto::not_found());
    if (auto opened = start_desktop_tool({env.opener_program, *path}, env, "open Claude settings"); !opened)
        return std::unexpected(std::move(opened.error()));
    return wire::EmptyResp{wire::UiStateDto::Success};
}

}  // namespace tavrins::app::harness
