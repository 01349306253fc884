// The Claude Code controller: drives the CLI as a coding-agent worker behind
// `HarnessController`. Sessions hold a working directory; each run is one
// child process, watched by a run monitor thread until it ends; its output is
// read as it comes (stream.hpp) and becomes, once the process has ended, the
// run's events, closeout and end state.
//
// Lock order: the controller's state mutex is taken before a child handle's
// own mutex, never after (`cancel_run` kills under the state mutex).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/adapters/claude_code_error.hpp"
#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

inline constexpr std::size_t kMaxPromptBytes = 131'072;

enum class ClaudeSpecError : std::uint8_t {
    EmptyExecutable,
    EmptyManagedSettingsRef,
    EmptyHookPolicyRef,
    EmptyModelId,
    EmptyNamedPermissionMode,
    MissingPreToolUseHook,
    EmptyHookPolicy,
};

[[nodiscard]] std::string_view claude_spec_error_name(ClaudeSpecError error);
[[nodiscard]] std::optional<ClaudeSpecError> validate_claude_spec(const ClaudeCodeLaunchSpec& spec);

// A value `check_claude_argument` refused, exactly as it was given.
struct RefusedClaudeArgument {
    std::string text;
    bool operator==(const RefusedClaudeArgument&) const = default;
};

// Refuses a value that is blank or that a shell or the CLI could read as more
// than one plain word: path separators, "..", control line breaks, NUL and
// shell metacharacters.
[[nodiscard]] std::expected<void, RefusedClaudeArgument> check_claude_argument(std::string_view value);
// An absolute directory free of "..", NUL, line breaks and shell
// metacharacters; whether it exists is left to the launch.
[[nodiscard]] std::expected<void, ClaudeCodeError> check_claude_cwd(const std::filesystem::path& cwd);
// The pre-launch checks of a run, in order: configuration, prompt, model,
// executable, model and permission mode as arguments, working directory.
[[nodiscard]] std::expected<void, ClaudeCodeError> check_claude_start(const ClaudeCodeLaunchSpec& spec,
                                                                      std::string_view prompt, std::string_view model,
                                                                      const std::filesystem::path& cwd);

// The CLI's argv after the program: print mode with the prompt, stream-JSON
// output, the model and the permission mode. A prompt that begins with "-"
// would be read as an option, so it then goes last, after "--".
[[nodiscard]] std::vector<std::string> claude_command_args(const ClaudeCodeLaunchSpec& spec, const std::string& prompt,
                                                           const std::string& model, PermissionModeSelector mode);

// The run's model: the request's choice, falling back to the controller's.
[[nodiscard]] std::string resolve_start_model(std::string_view controller_model, std::string_view request_model);

// Tells that a run ended: called by the run's monitor, on its thread, once
// the run's outcome is what the controller gives and no lock of it is held.
// A refused start or a cancel ends a run within that call, whose caller
// knows it; the monitor of a cancelled run still tells once its process is
// gone.
using RunEnded = std::function<void(const RunId&)>;

[[nodiscard]] std::shared_ptr<HarnessController> new_claude_code_controller(
    ClaudeCodeLaunchSpec spec, std::shared_ptr<ClaudeProcessLauncher> launcher, RunEnded ended = {});
// The same over the operating system's launcher (os_launcher.hpp).
[[nodiscard]] std::shared_ptr<HarnessController> new_live_claude_code_controller(ClaudeCodeLaunchSpec spec,
                                                                                 RunEnded ended = {});

}  // namespace tavrins::adapters
