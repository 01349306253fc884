/*
 * Starts and tracks Claude Code CLI runs behind the `HarnessController` interface. A session fixes
 * the working folder, and a start reserves that session for one run, checks the launch, spawns the
 * child without the lock and hands it to a detached monitor thread. The monitor waits for the
 * child, stores its outcome, frees the session and then tells the owner. Controller and monitors
 * meet in one mutex-guarded state, where a run's record is written by whichever of start, cancel,
 * monitor or destructor gets there. The free functions below check a launch and build its command
 * line.
 */
#include "tavrins/adapters/claude_code.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/adapters/model.hpp"
#include "tavrins/adapters/os_launcher.hpp"
#include "tavrins/adapters/policy.hpp"
#include "tavrins/adapters/stream.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {
namespace {

using platform::is_blank;

using Kind = ClaudeCodeError::Kind;
using H = HarnessControllerError;

// The length is given because the text begins with a NUL: built from the bare literal, the view
// would end there and be empty, and `has_shell_character` would find nothing.
constexpr std::string_view kShellCharacters{"\0\n\r$&;<>|`", 10};

bool has_shell_character(std::string_view text) {
    return text.find_first_of(kShellCharacters) != std::string_view::npos;
}

// `state` and `active_run` change together under the mutex: `Active` with a run from its
// reservation, `Idle` without one after `release_session_run`.
struct ClaudeSession {
    ThreadId thread_id;
    std::optional<RunId> active_run;
    SessionState state = SessionState::Idle;
    std::filesystem::path cwd;
};

struct ClaudeRun {
    RunOutcome outcome;
    ThreadId thread_id;
    // Null while the process is still starting, and again once the run has been collected or has
    // failed. A cancel that finds it null can only mark the outcome.
    std::shared_ptr<ClaudeChildHandle> child;
};

// Shared with every run monitor, which may outlive the controller.
struct ControllerState {
    // Guards both maps and what they hold. It is not recursive, so a helper that locks it, such as
    // `fail_run`, must be called without it.
    std::mutex mutex;
    std::map<std::string, ClaudeSession> sessions;
    // Keyed by id text and so listed in text order: "claude-run-10" comes before "claude-run-2".
    // Finished runs stay, so their closeout and events can still be asked for.
    std::map<std::string, ClaudeRun> runs;
};

std::unexpected<H> unknown_run(const RunId& id) { return std::unexpected(H{H::UnknownRun{id}}); }
std::unexpected<H> unknown_session(const ThreadId& id) { return std::unexpected(H{H::UnknownSession{id}}); }

// Under the state mutex.
void release_session_run(ControllerState& state, const ThreadId& thread, const RunId& run) {
    const auto it = state.sessions.find(thread.value);
    // Frees the session only for the run that holds it. A repeated or late release finds no active
    // run, or another one, and changes nothing.
    if (it == state.sessions.end() || it->second.active_run != run) return;
    it->second.state = SessionState::Idle;
    it->second.active_run.reset();
}

// Ends a run that could not be started. The record stays as a failed run, and the session is freed
// in the same locked step, so nobody sees a failed run still holding its session.
void fail_run(ControllerState& state, const ThreadId& thread, const RunId& run, const ClaudeCodeError& error) {
    std::lock_guard lock(state.mutex);
    if (const auto it = state.runs.find(run.value); it != state.runs.end()) {
        it->second.outcome = failed_outcome(run, error);
        it->second.child.reset();
    }
    release_session_run(state, thread, run);
}

// Body of the monitor thread. It works on shared pointers and its own copies and never touches the
// controller object, which may be gone before the child ends.
void monitor_run(const std::shared_ptr<ControllerState>& state, RunId run, ThreadId thread,
                 std::shared_ptr<ClaudeChildHandle> child, std::shared_ptr<RunOutput> output, const RunEnded& ended) {
    // Blocks until the child ends, so the mutex must not be held here: status queries and the
    // cancel that would end this wait need it.
    RunOutcome outcome = run_child_to_outcome(child, *output, run);
    output.reset();
    {
        std::lock_guard lock(state->mutex);
        if (const auto it = state->runs.find(run.value); it != state->runs.end()) {
            // A cancel that came first keeps its interrupted outcome.
            if (it->second.outcome.state != HarnessRunState::Interrupted) it->second.outcome = std::move(outcome);
            it->second.child.reset();
        }
        release_session_run(*state, thread, run);
    }
    // Called after the lock is released, so the callback may ask the controller about this run
    // without deadlock. By then the outcome is stored and the session is free. A start that is
    // refused makes no such call.
    if (ended) ended(run);
}

class ClaudeCodeController final : public HarnessController {
public:
    ClaudeCodeController(ClaudeCodeLaunchSpec spec, std::shared_ptr<ClaudeProcessLauncher> launcher, RunEnded ended)
        : spec_(std::move(spec)), launcher_(std::move(launcher)), ended_(std::move(ended)) {}

    ClaudeCodeController(const ClaudeCodeController&) = delete;
    ClaudeCodeController& operator=(const ClaudeCodeController&) = delete;

    // Runs still going are interrupted and their processes killed, so no
    // worker outlives the controller that owns it.
    ~ClaudeCodeController() override {
        // The handles are gathered under the lock and killed after it, so monitors waiting to
        // store an outcome are not held up by the kills.
        std::vector<std::shared_ptr<ClaudeChildHandle>> children;
        {
            std::lock_guard lock(state_->mutex);
            for (auto& [id, run] : state_->runs) {
                if (is_terminal(run.outcome.state)) continue;
                if (run.child) children.push_back(run.child);
                // Marked before the kill, so a monitor that sees the process end finds
                // `Interrupted` and leaves it in place.
                run.outcome = interrupted_outcome(RunId{id});
                release_session_run(*state_, run.thread_id, RunId{id});
            }
        }
        for (const auto& child : children) {
            if (!child->kill()) break;
        }
    }

    AdapterId adapter_id() const override { return AdapterId{"claude-code"}; }

    ControllerResult<ThreadId> create_session(const HarnessSessionSpec& spec) override {
        if (auto refused = check_unit_of_work_path(spec))
            return std::unexpected(H{H::InvalidSessionSpec{std::move(*refused)}});
        // The path check asks for a runtime folder only from claims tier 2 on; here a session of
        // any tier needs one, because it becomes the child's working folder.
        if (!spec.runtime_cwd)
            return std::unexpected(endpoint_rejected("Claude Code session requires an explicit governed runtime cwd"));
        const std::filesystem::path cwd(*spec.runtime_cwd);
        if (auto unsafe = check_claude_cwd(cwd); !unsafe)
            return std::unexpected(claude_error_to_controller(unsafe.error()));
        // The number is taken after the checks, so a refused session uses none up: the first
        // accepted one is "claude-thread-1".
        ThreadId id{fmt::format("claude-thread-{}", next_thread_.fetch_add(1))};
        std::lock_guard lock(state_->mutex);
        state_->sessions.insert_or_assign(id.value, ClaudeSession{id, std::nullopt, SessionState::Idle, cwd});
        return id;
    }

    // Reserves first and launches second. Once the reservation is made, a refusal goes through
    // `failed`, which frees the session and leaves a failed run in the list; refusals before it
    // leave no record.
    ControllerResult<RunId> start_run(const ThreadId& thread, const StartRunSpec& spec) override {
        if (auto mismatch = check_run_policy(spec))
            return std::unexpected(H{H::InvalidStartRunSpec{std::move(*mismatch)}});
        const RunId run{fmt::format("claude-run-{}", next_run_.fetch_add(1))};
        std::filesystem::path cwd;
        {
            std::lock_guard lock(state_->mutex);
            const auto session = state_->sessions.find(thread.value);
            if (session == state_->sessions.end()) return unknown_session(thread);
            if (session->second.active_run) {
                return std::unexpected(endpoint_rejected(
                    fmt::format("Claude Code session already has active run: {}", session->second.active_run->value)));
            }
            session->second.state = SessionState::Active;
            // Session and run record are reserved in one locked step, before the slow spawn. A
            // second start on the same session is then refused, and a cancel can already find the
            // run.
            session->second.active_run = run;
            RunOutcome reserved;
            reserved.state = HarnessRunState::InProgress;
            state_->runs.insert_or_assign(run.value, ClaudeRun{std::move(reserved), thread, nullptr});
            cwd = session->second.cwd;
        }
        const std::string model = resolve_start_model(spec_.model_id, spec.run_request.model_id);
        const auto& prompt = spec.run_request.prompt;
        // Runs without the lock, on the copied folder, and before any process exists, so a refusal
        // here has nothing to kill.
        if (auto refused = check_claude_start(spec_, prompt, model, cwd); !refused)
            return failed(thread, run, refused.error());

        ClaudeLaunchRequest request{spec_.executable, claude_command_args(spec_, prompt, model, spec.permission_mode),
                                    cwd};
        auto output = std::make_shared<RunOutput>(run);
        auto child = launcher_->spawn(request, output);
        if (!child) return failed(thread, run, claude_error_of(child.error()));

        {
            // The lock was free during the spawn, so the record is looked up again. It is a
            // `unique_lock` because the cancelled path must let go before it waits for the child.
            std::unique_lock lock(state_->mutex);
            const auto it = state_->runs.find(run.value);
            if (it == state_->runs.end()) return unknown_run(run);
            if (it->second.outcome.state == HarnessRunState::Interrupted) {
                // Cancelled while the process was starting.
                lock.unlock();
                (void)(*child)->kill();
                (void)(*child)->wait();
                // The cancel found no child to kill, so this start ended and collected it. Only
                // now is the session freed, which keeps a new run out of the folder until the old
                // process is gone. The caller still gets the run id, and the run reads as
                // interrupted.
                std::lock_guard relock(state_->mutex);
                release_session_run(*state_, thread, run);
                return run;
            }
            // From here on `cancel_run` and the destructor can reach the process.
            it->second.child = *child;
        }
        try {
            // The thread gets its own copies of its arguments, the callback included, and a share
            // of the state, which is what lets it be detached.
            std::thread(monitor_run, state_, run, thread, *child, std::move(output), ended_).detach();
        } catch (const std::system_error& e) {
            // Without a monitor nobody would ever collect the process: it is
            // ended and collected here, and the start refused with the reason.
            (void)(*child)->kill();
            (void)(*child)->wait();
            const ClaudeCodeError error{Kind::SpawnFailed, fmt::format("start {}: no thread to watch its run: {}",
                                                                       spec_.executable, e.code().message())};
            return failed(thread, run, error);
        }
        return run;
    }

    ControllerResult<std::vector<SessionStatusRecord>> list_sessions() override {
        std::lock_guard lock(state_->mutex);
        std::vector<SessionStatusRecord> out;
        for (const auto& [id, session] : state_->sessions) out.push_back(status_of(session));
        return out;
    }

    ControllerResult<std::vector<RunStatusRecord>> list_runs(const ThreadId& thread) override {
        std::lock_guard lock(state_->mutex);
        if (!state_->sessions.contains(thread.value)) return unknown_session(thread);
        std::vector<RunStatusRecord> out;
        for (const auto& [id, run] : state_->runs) {
            if (run.thread_id == thread) out.push_back(RunStatusRecord{RunId{id}, run.outcome.state});
        }
        return out;
    }

    ControllerResult<SessionStatusRecord> session_status(const ThreadId& thread) override {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->sessions.find(thread.value);
        if (it == state_->sessions.end()) return unknown_session(thread);
        return status_of(it->second);
    }

    ControllerResult<RunStatusRecord> run_status(const RunId& run) override {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->runs.find(run.value);
        if (it == state_->runs.end()) return unknown_run(run);
        return RunStatusRecord{run, it->second.outcome.state};
    }

    // Cancelling a finished run succeeds and changes nothing. If the kill fails, the outcome is
    // left as it was, so the run still counts as going and the cancel can be tried again.
    ControllerResult<void> cancel_run(const RunId& run) override {
        // Held across both the kill and the new outcome: the monitor needs this lock to store its
        // result, so it cannot slip in between and record the killed process as an ordinary
        // failure.
        std::lock_guard lock(state_->mutex);
        const auto it = state_->runs.find(run.value);
        if (it == state_->runs.end()) return unknown_run(run);
        if (is_terminal(it->second.outcome.state)) return {};
        if (it->second.child) {
            if (auto killed = it->second.child->kill(); !killed)
                return std::unexpected(claude_error_to_controller(claude_error_of(killed.error())));
        }
        // The session stays reserved until the monitor sees the process end.
        it->second.outcome = interrupted_outcome(run);
        return {};
    }

    ControllerResult<RunCloseout> collect_closeout(const RunId& run) override {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->runs.find(run.value);
        if (it == state_->runs.end()) return unknown_run(run);
        // Readiness is judged by the closeout itself and not by the run state, so a finished run
        // without one is refused here too.
        if (!it->second.outcome.closeout)
            return std::unexpected(
                endpoint_rejected(fmt::format("Claude Code closeout is not ready for run: {}", run.value)));
        return *it->second.outcome.closeout;
    }

    ControllerResult<std::vector<RunEvent>> stream_events(const RunId& run) override {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->runs.find(run.value);
        if (it == state_->runs.end()) return unknown_run(run);
        // A copy of what the stored outcome holds. While a run is going that is the empty
        // reservation, so its events appear together when it ends, not one by one.
        return it->second.outcome.events;
    }

private:
    static SessionStatusRecord status_of(const ClaudeSession& session) {
        return SessionStatusRecord{session.thread_id, session.active_run, session.state};
    }

    // Takes the state mutex through `fail_run`, so callers must have released it.
    std::unexpected<H> failed(const ThreadId& thread, const RunId& run, const ClaudeCodeError& error) {
        fail_run(*state_, thread, run, error);
        return std::unexpected(claude_error_to_controller(error));
    }

    const ClaudeCodeLaunchSpec spec_;
    const std::shared_ptr<ClaudeProcessLauncher> launcher_;
    const RunEnded ended_;
    const std::shared_ptr<ControllerState> state_ = std::make_shared<ControllerState>();
    // Atomic because the numbers are drawn outside the mutex.
    std::atomic<std::uint64_t> next_thread_{1};
    std::atomic<std::uint64_t> next_run_{1};
};

}  // namespace

std::string_view claude_spec_error_name(ClaudeSpecError error) {
    // Indexed by the enumerator's number without a bounds check, so the names must keep the enum's
    // order and a new enumerator needs its entry here.
    static constexpr std::array<std::string_view, 7> kNames{
        "EmptyExecutable",          "EmptyManagedSettingsRef", "EmptyHookPolicyRef", "EmptyModelId",
        "EmptyNamedPermissionMode", "MissingPreToolUseHook",   "EmptyHookPolicy"};
    return kNames[static_cast<std::size_t>(error)];
}

// Reports the first problem found, in the order of the checks.
std::optional<ClaudeSpecError> validate_claude_spec(const ClaudeCodeLaunchSpec& spec) {
    if (is_blank(spec.executable)) return ClaudeSpecError::EmptyExecutable;
    if (is_blank(spec.managed_settings_ref)) return ClaudeSpecError::EmptyManagedSettingsRef;
    if (is_blank(spec.hook_policy_ref)) return ClaudeSpecError::EmptyHookPolicyRef;
    if (is_blank(spec.model_id)) return ClaudeSpecError::EmptyModelId;
    if (spec.named_permission_mode && is_blank(*spec.named_permission_mode))
        return ClaudeSpecError::EmptyNamedPermissionMode;
    // At least one `PreToolUse` hook must have setting 0; other hooks may have any setting.
    const auto guards = [](const HookEntry& h) { return h.event == HookEvent::PreToolUse && h.setting == 0; };
    if (std::ranges::none_of(spec.hooks, guards)) return ClaudeSpecError::MissingPreToolUseHook;
    // Looks at every `PreToolUse` hook, whatever its setting. With one at setting 0 that names a
    // policy and another at setting 1 with a blank one, the check above passes and this one gives
    // `EmptyHookPolicy`.
    const auto blank_policy = [](const HookEntry& h) {
        return h.event == HookEvent::PreToolUse && is_blank(h.policy_ref);
    };
    if (std::ranges::any_of(spec.hooks, blank_policy)) return ClaudeSpecError::EmptyHookPolicy;
    return std::nullopt;
}

std::expected<void, RefusedClaudeArgument> check_claude_argument(std::string_view value) {
    // Both slashes are refused, so an executable has to be a bare name: "claude" passes,
    // "/usr/bin/claude" does not.
    const bool refused = is_blank(value) || value.find_first_of("/\\") != std::string_view::npos ||
                         value.find("..") != std::string_view::npos || has_shell_character(value);
    if (refused) return std::unexpected(RefusedClaudeArgument{std::string(value)});
    return {};
}

std::expected<void, ClaudeCodeError> check_claude_cwd(const std::filesystem::path& cwd) {
    const std::string text = platform::lossy_utf8(cwd.native());
    // Slashes are allowed here, unlike in an argument. The ".." test is on the text and not on
    // path parts, so "/srv/a..b" is refused as well as "/srv/../b".
    if (is_blank(text) || text.find("..") != std::string::npos || has_shell_character(text) || !cwd.is_absolute())
        return std::unexpected(ClaudeCodeError{Kind::UnsafeCwd, text});
    return {};
}

std::expected<void, ClaudeCodeError> check_claude_start(const ClaudeCodeLaunchSpec& spec, std::string_view prompt,
                                                        std::string_view model, const std::filesystem::path& cwd) {
    if (auto invalid = validate_claude_spec(spec))
        return std::unexpected(ClaudeCodeError{Kind::UnsafeArgument, std::string(claude_spec_error_name(*invalid))});
    // A prompt over the size limit is also reported as `MissingPrompt`; one of exactly
    // `kMaxPromptBytes` passes. Its characters are not checked, since it is free text handed over
    // as one argument without a shell.
    if (is_blank(prompt) || prompt.size() > kMaxPromptBytes)
        return std::unexpected(ClaudeCodeError{Kind::MissingPrompt, {}});
    if (is_blank(model)) return std::unexpected(ClaudeCodeError{Kind::MissingModel, {}});
    if (auto refused = check_claude_argument(spec.executable); !refused)
        return std::unexpected(ClaudeCodeError{Kind::UnsafeExecutable, std::move(refused.error().text)});
    if (auto refused = check_claude_argument(model); !refused)
        return std::unexpected(ClaudeCodeError{Kind::UnsafeArgument, std::move(refused.error().text)});
    if (spec.named_permission_mode) {
        if (auto refused = check_claude_argument(*spec.named_permission_mode); !refused)
            return std::unexpected(ClaudeCodeError{Kind::UnsafeArgument, std::move(refused.error().text)});
    }
    return check_claude_cwd(cwd);
}

std::vector<std::string> claude_command_args(const ClaudeCodeLaunchSpec& spec, const std::string& prompt,
                                             const std::string& model, PermissionModeSelector mode) {
    // A prompt such as "-v now" would be read as an option in the usual place, so it goes last,
    // after "--". "fix it" gives `-p "fix it" --output-format …`, while "-v now" gives `-p
    // --output-format … -- "-v now"`.
    const bool looks_like_option = prompt.starts_with('-');
    std::vector<std::string> args{"-p"};
    if (!looks_like_option) args.push_back(prompt);
    args.insert(args.end(), {"--output-format", "stream-json", "--verbose", "--model", model});
    // A run that asks for plan mode gets it even when the launch spec names another mode.
    if (mode == PermissionModeSelector::Plan) {
        args.insert(args.end(), {"--permission-mode", "plan"});
    } else if (spec.named_permission_mode) {
        args.insert(args.end(), {"--permission-mode", *spec.named_permission_mode});
    }
    if (looks_like_option) args.insert(args.end(), {"--", prompt});
    return args;
}

std::string resolve_start_model(std::string_view controller_model, std::string_view request_model) {
    // The request's model wins, then the controller's, then the default. With both empty, the
    // inner call gives "claude-fable-5" and the outer one falls back to it.
    return resolve_claude_model(request_model, resolve_claude_model(controller_model, kDefaultClaudeModel));
}

std::shared_ptr<HarnessController> new_claude_code_controller(ClaudeCodeLaunchSpec spec,
                                                              std::shared_ptr<ClaudeProcessLauncher> launcher,
                                                              RunEnded ended) {
    // The spec is stored unchecked; `check_claude_start` validates it at each start, so a bad one
    // shows up as a failed run.
    return std::make_shared<ClaudeCodeController>(std::move(spec), std::move(launcher), std::move(ended));
}

std::shared_ptr<HarnessController> new_live_claude_code_controller(ClaudeCodeLaunchSpec spec, RunEnded ended) {
    // The child environment is read once, here, so later changes to this process's variables do
    // not reach its runs. The default limits let a run go on for two hours.
    return new_claude_code_controller(
        std::move(spec), std::make_shared<OsProgramLauncher>(claude_child_environment(), OsLauncherLimits{}),
        std::move(ended));
}

}  // namespace tavrins::adapters
