// Preparing a run start: the chat's controller session, the session
// settings, the model, mode, effort and title rules, and the ids.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/claude_auth.hpp"
#include "harness/harness_runtime.hpp"
#include "harness/records.hpp"
#include "tavrins/adapters/contract.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::harness {

// What a run start reads of the workspace row.
struct WorkspaceFacts {
    std::string workspace_id;
    std::string display_name;
    std::filesystem::path managed_path;
    std::string current_checkpoint_id;
};

struct ChatSession {
    std::string chat_id;  // the run's thread id
    std::string controller_session_id;
};

// The chat's session: reused while the chat stays on the same workspace,
// harness and controller; otherwise a new controller session under the same
// chat id. Without a chat id (or an empty one) a new chat is minted. A chat of
// another workspace is not found.
[[nodiscard]] wire::CommandResult<ChatSession> chat_harness_session(HarnessRuntime& runtime,
                                                                    const WorkspaceFacts& workspace,
                                                                    const std::string& harness_id, bool live,
                                                                    const std::optional<std::string>& chat_id);

[[nodiscard]] wire::CommandResult<void> insert_chat_session(HarnessRuntime& runtime, const std::string& chat_id,
                                                            const std::string& controller_session_id,
                                                            const WorkspaceFacts& workspace,
                                                            const std::string& harness_id, bool live);

[[nodiscard]] wire::CommandResult<std::string> create_controller_session(HarnessRuntime& runtime,
                                                                         const WorkspaceFacts& workspace, bool live);

[[nodiscard]] adapters::HarnessSessionSpec governed_session_spec(const WorkspaceFacts& workspace);

// "claude-code" runs go through the Claude model rules; any other harness
// gets the default model for an empty or "auto" choice, else the trimmed text.
[[nodiscard]] std::string resolve_run_model(std::string_view model, std::string_view harness_id);

// low 0, medium 1, high/max/extra-high/ultracode 2; anything else gateBlocked.
[[nodiscard]] wire::CommandResult<std::uint8_t> parse_effort_level(std::string_view effort);

// "ultracode" as run mode or effort needs the request's permission.
[[nodiscard]] wire::CommandResult<void> check_ultracode_gate(std::string_view run_mode, std::string_view effort,
                                                             bool ultracode_enabled);

// "plan" plans only; "fast" and "ultracode" run normally; anything else
// gateBlocked.
[[nodiscard]] wire::CommandResult<adapters::PermissionModeSelector> parse_run_mode(std::string_view run_mode);

// The trimmed prompt, cut to 64 characters with "..." after; "Untitled run"
// when blank.
[[nodiscard]] std::string default_run_title(std::string_view prompt);

// "{prefix}-{stamp_ms}-{n}" with n from the runtime's one counter; the stamp
// is the runtime clock's reading (runtime/clock.hpp).
[[nodiscard]] std::string mint_harness_id(HarnessRuntime& runtime, std::string_view prefix, std::int64_t stamp_ms);

using runtime::run_consent_blocked_error;

// "harness://{}/events" for a controller run id.
[[nodiscard]] std::string run_event_channel(std::string_view controller_run_id);

// Starts one governed run in the workspace: joins the chat, checks mode,
// effort and model, obtains consent, has the controller that the switch and
// the credentials choose start it, registers it and refreshes it once (which
// saves its record). The answer lists the runs of every workspace; sending
// the change event is the caller's.
[[nodiscard]] wire::CommandResult<HarnessStartRunResp> start_harness_run(HarnessRuntime& runtime,
                                                                         const std::filesystem::path& store_root,
                                                                         const WorkspaceFacts& workspace,
                                                                         const HarnessStartRunReq& req,
                                                                         const AuthEnvironment& env);

}  // namespace tavrins::app::harness
