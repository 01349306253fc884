// The run controller interface and the launcher interface underneath the
// Claude Code controller.
//
// The desktop holds two controllers for the life of the process: one over the
// operating system's launcher (the real CLI) and one over the offline replay's
// scripted launcher (offline_replay.hpp). Both are the same controller type
// and are used only through `HarnessController`, so every operation may be
// called from several command tasks at once; each controller serialises its
// own state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/adapters/child_process_error.hpp"
#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/ids.hpp"
#include "tavrins/adapters/run.hpp"

namespace tavrins::adapters {

template <class T>
using ControllerResult = std::expected<T, HarnessControllerError>;

class HarnessController {
public:
    virtual ~HarnessController() = default;

    [[nodiscard]] virtual AdapterId adapter_id() const = 0;
    virtual ControllerResult<ThreadId> create_session(const HarnessSessionSpec& spec) = 0;
    virtual ControllerResult<RunId> start_run(const ThreadId& thread, const StartRunSpec& spec) = 0;
    virtual ControllerResult<std::vector<SessionStatusRecord>> list_sessions() = 0;
    virtual ControllerResult<std::vector<RunStatusRecord>> list_runs(const ThreadId& thread) = 0;
    virtual ControllerResult<SessionStatusRecord> session_status(const ThreadId& thread) = 0;
    virtual ControllerResult<RunStatusRecord> run_status(const RunId& run) = 0;
    // A run that is not finished ends as interrupted; a finished run is left alone.
    virtual ControllerResult<void> cancel_run(const RunId& run) = 0;
    virtual ControllerResult<RunCloseout> collect_closeout(const RunId& run) = 0;
    // Every event of the run so far, oldest first; nothing is consumed.
    virtual ControllerResult<std::vector<RunEvent>> stream_events(const RunId& run) = 0;
};

enum class HookEvent : std::uint8_t { PreToolUse = 1 };

struct HookEntry {
    std::string policy_ref;
    HookEvent event = HookEvent::PreToolUse;
    std::uint8_t setting = 0;
};

// A Claude Code controller's configuration.
struct ClaudeCodeLaunchSpec {
    std::string executable;
    std::string managed_settings_ref;
    std::string hook_policy_ref;
    std::string model_id;
    std::vector<HookEntry> hooks;
    std::optional<std::string> named_permission_mode;
    std::optional<std::string> extra_setting;
    std::uint8_t mode_setting = 3;
};

// The failures of the Claude Code controller's runs: its checks before the
// start, the start and the watch of the CLI (from the launcher's
// `ChildProcessError`: a CLI that is not there is `MissingExecutable`, any
// other refused start `SpawnFailed`), and the reading of what it wrote. The
// payload text is empty for the kinds that carry none.
struct ClaudeCodeError {
    enum class Kind : std::uint8_t {
        MissingPrompt,
        MissingModel,
        UnsafeExecutable,
        UnsafeArgument,
        UnsafeCwd,
        UnsupportedPermissionMode,
        SpawnFailed,
        ParseFailed,
        ProcessFailed,
        NoResultMessage,
        MissingExecutable,
    };
    Kind kind = Kind::SpawnFailed;
    std::string text;
};

struct ClaudeLaunchRequest {
    std::string program;
    std::vector<std::string> args;
    std::filesystem::path cwd;
};

// Where a worker's standard output goes as it comes, in pieces of any size
// and in the order written, from the thread that reads it: nothing holds the
// whole of it. A launcher calls `take` from one thread at a time, and no
// more once the child's `wait` has returned.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void take(std::string_view bytes) = 0;
};

// What a worker's end leaves once its standard output has gone to its sink.
struct ChildOutput {
    std::string stderr_text;
    bool success = false;
    // The exit code (of a CLI under its supervisor, 128 + N when signal N
    // ended it); -1 when the process did not exit by itself, or none ran
    // (the offline replay).
    int exit_code = -1;
};

// One launched worker. `wait` runs on the controller's run monitor thread while
// `kill` may come from any command task.
class ClaudeChildHandle {
public:
    virtual ~ClaudeChildHandle() = default;
    // Blocks until the worker has ended and its output has reached its sink.
    virtual std::expected<ChildOutput, ChildProcessError> wait() = 0;
    virtual std::expected<void, ChildProcessError> kill() = 0;
};

class ClaudeProcessLauncher {
public:
    virtual ~ClaudeProcessLauncher() = default;
    // Starts the worker; its standard output goes to `output` from here on.
    virtual std::expected<std::shared_ptr<ClaudeChildHandle>, ChildProcessError> spawn(
        const ClaudeLaunchRequest& request, std::shared_ptr<OutputSink> output) = 0;
};

}  // namespace tavrins::adapters
