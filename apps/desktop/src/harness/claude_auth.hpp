// The Claude Code CLI login probe: is the CLI installed, are credentials
// present, and starting its login or opening its settings file.
//
// Credentials are tested for presence only: neither the API key nor any token
// of the account file is ever copied into a result, a log or a message.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness_runtime.hpp"
#include "harness/records.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::harness {

// Everything the probe reads of its surroundings, so that it can be pointed at
// a temporary home folder.
struct AuthEnvironment {
    std::optional<std::string> home;  // $HOME; the only source of the home folder
    bool api_key_present = false;     // $ANTHROPIC_API_KEY is valid UTF-8 and not blank
    // The environment handed to the CLI and to the desktop tools: a fixed set
    // of variables of this process, never the API key.
    std::vector<std::string> child_environment;
    std::string terminal_program = "x-terminal-emulator";
    std::string opener_program = "xdg-open";
    std::chrono::milliseconds version_timeout{10'000};
};

[[nodiscard]] AuthEnvironment auth_environment_from_process();

[[nodiscard]] wire::CommandResult<HarnessAuthStatusResp> probe_claude_auth(HarnessRuntime& runtime,
                                                                           const AuthEnvironment& env,
                                                                           const HarnessAuthStatusReq& req);

[[nodiscard]] wire::CommandResult<wire::EmptyResp> open_claude_settings(const AuthEnvironment& env);

// True when a live run could authenticate: an API key, or a subscription login.
[[nodiscard]] bool claude_credentials_present(const AuthEnvironment& env);

// The trimmed "--version" output of the CLI, or nothing when it is not
// there, fails, prints nothing or overruns the time limit. Only the bare name
// "claude" or an absolute path to an executable regular file is run. A CLI
// the system could not start for want of descriptors, processes, threads or
// memory is no answer about the CLI: internal "probe Claude Code CLI: {}"
// with the launcher's text ("start claude: Too many open files").
[[nodiscard]] wire::CommandResult<std::optional<std::string>> claude_cli_version(const AuthEnvironment& env,
                                                                                 const std::string& executable);

[[nodiscard]] bool read_claude_account(const AuthEnvironment& env);
[[nodiscard]] std::optional<std::string> claude_plan_label(std::string_view text);
[[nodiscard]] std::optional<std::string> claude_settings_path(const AuthEnvironment& env);
[[nodiscard]] std::optional<std::string> first_string_field(const wire::Value& object,
                                                            const std::vector<std::string_view>& keys);

}  // namespace tavrins::app::harness
