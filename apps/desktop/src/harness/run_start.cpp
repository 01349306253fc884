/*
 * Turns a start request into one registered, recorded run. The request first joins a chat, which
 * ties a desktop chat id to a controller's session id, then passes the mode, effort and consent
 * checks before the controller starts the child. The `live` flag is settled once at the top and
 * picks the controller both for the session and for the run, so the session id is used with the
 * controller that issued it. Two ids travel side by side throughout: the controller's own, and the
 * desktop's, minted here from the clock and a counter.
 */
#include "harness/run_start.hpp"

#include <fmt/format.h>

#include "harness/run_registry.hpp"
#include "runtime/clock.hpp"
#include "tavrins/adapters/model.hpp"
#include "tavrins/adapters/policy.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::harness {
namespace {

// Returns a copy of the entry, so callers can read it after the registry callback has returned.
std::optional<ChatSessionEntry> find_chat(const std::map<std::string, ChatSessionEntry>& chats, const std::string& id) {
    const auto it = chats.find(id);
    if (it == chats.end()) return std::nullopt;
    return it->second;
}

// Characters are Unicode scalar values: count lead bytes only.
std::string_view first_characters(std::string_view text, std::size_t count, std::size_t& total) {
    // The scan runs to the end even after the cut is found, because the caller needs the full
    // count to tell whether anything was dropped. With count 2, the four bytes of "aéb" give a cut
    // at byte 3 and a total of 3, so the result is "aé".
    total = 0;
    // Stays at the full length when the text has no more than `count` characters.
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) >> 6) == 0x2) continue;
        // True at most once, at the lead byte of the first character too many, so a multi-byte
        // character is never split.
        if (total == count) cut = i;
        ++total;
    }
    return text.substr(0, cut);
}

}  // namespace

// An id the registry doesn't know is not an error: it is taken as given and stored with a fresh
// session.
wire::CommandResult<ChatSession> chat_harness_session(HarnessRuntime& runtime, const WorkspaceFacts& workspace,
                                                      const std::string& harness_id, bool live,
                                                      const std::optional<std::string>& chat_id) {
    if (chat_id && !chat_id->empty()) {
        auto known = runtime.chat_session_registry.with([&](auto& chats) { return find_chat(chats, *chat_id); });
        if (!known) return std::unexpected(std::move(known.error()));
        if (*known) {
            // Checked before a session is created, so a chat of another workspace changes nothing.
            if ((*known)->workspace_id != workspace.workspace_id)
                return std::unexpected(wire::IpcErrorDto::not_found());
            // Both must match, since a session id means something only to the controller that
            // issued it. A chat begun while `live` was false gets a new session once it is true.
            if ((*known)->harness_id == harness_id && (*known)->live_runtime == live)
                return ChatSession{*chat_id, (*known)->controller_session_id};
        }
        auto session = create_controller_session(runtime, workspace, live);
        if (!session) return std::unexpected(std::move(session.error()));
        if (auto stored = insert_chat_session(runtime, *chat_id, *session, workspace, harness_id, live); !stored)
            return std::unexpected(std::move(stored.error()));
        return ChatSession{*chat_id, std::move(*session)};
    }
    auto session = create_controller_session(runtime, workspace, live);
    if (!session) return std::unexpected(std::move(session.error()));
    // The stamp goes only into the minted chat id; a failing clock ends the call before anything
    // is stored.
    const auto now = runtime::now_ms();
    if (!now) return std::unexpected(std::move(now.error()));
    auto id = mint_harness_id(runtime, "chat", *now);
    if (auto stored = insert_chat_session(runtime, id, *session, workspace, harness_id, live); !stored)
        return std::unexpected(std::move(stored.error()));
    return ChatSession{std::move(id), std::move(*session)};
}

wire::CommandResult<void> insert_chat_session(HarnessRuntime& runtime, const std::string& chat_id,
                                              const std::string& controller_session_id, const WorkspaceFacts& workspace,
                                              const std::string& harness_id, bool live) {
    return runtime.chat_session_registry.with([&](auto& chats) {
        // Replaces an existing entry, so the next lookup compares against the harness and
        // controller used last.
        chats.insert_or_assign(chat_id,
                               ChatSessionEntry{controller_session_id, workspace.workspace_id, harness_id, live});
    });
}

wire::CommandResult<std::string> create_controller_session(HarnessRuntime& runtime, const WorkspaceFacts& workspace,
                                                           bool live) {
    // Built by the same function whose result start_harness_run validates, so the session and the
    // run get the same settings from the same facts.
    const auto spec = governed_session_spec(workspace);
    auto controller = select_run_controller(runtime, live);
    if (!controller) return std::unexpected(std::move(controller.error()));
    auto session = (*controller)->create_session(spec);
    if (!session) return std::unexpected(runtime::into_ipc_error(session.error()));
    return std::move(session->value);
}

// The write root is the relative "." while the working directory is the workspace's managed path.
// A workspace displayed as "Docs" gets the label "Docs worker".
adapters::HarnessSessionSpec governed_session_spec(const WorkspaceFacts& workspace) {
    adapters::HarnessSessionSpec spec;
    spec.workspace_id = workspace.workspace_id;
    spec.write_roots = {"."};
    spec.runtime_cwd = platform::lossy_utf8(workspace.managed_path.string());
    spec.runtime_claims_required = 0;
    spec.runtime_claims_tier = 1;
    spec.worker_label = fmt::format("{} worker", workspace.display_name);
    spec.base_checkpoint_id = workspace.current_checkpoint_id;
    return spec;
}

// Both arguments are trimmed before comparing, so " auto " counts as "auto"; case still matters,
// so "Auto" passes through as a model name for other harnesses.
std::string resolve_run_model(std::string_view model, std::string_view harness_id) {
    const auto trimmed = platform::trim_white_space(model);
    if (platform::trim_white_space(harness_id) == "claude-code") return adapters::resolve_claude_model_default(trimmed);
    if (trimmed.empty() || trimmed == "auto") return std::string(adapters::kDefaultClaudeModel);
    return std::string(trimmed);
}

// Matches exactly, without trimming or case folding, so an empty effort is refused too.
wire::CommandResult<std::uint8_t> parse_effort_level(std::string_view effort) {
    if (effort == "low") return 0;
    if (effort == "medium") return 1;
    if (effort == "high" || effort == "max" || effort == "extra-high" || effort == "ultracode") return 2;
    return std::unexpected(wire::IpcErrorDto::gate_blocked());
}

// Works on the request's raw strings, because parsing loses the distinction: "ultracode" yields
// the same selector as "fast" and the same effort level as "high".
wire::CommandResult<void> check_ultracode_gate(std::string_view run_mode, std::string_view effort,
                                               bool ultracode_enabled) {
    if ((run_mode == "ultracode" || effort == "ultracode") && !ultracode_enabled)
        return std::unexpected(wire::IpcErrorDto::gate_blocked());
    return {};
}

wire::CommandResult<adapters::PermissionModeSelector> parse_run_mode(std::string_view run_mode) {
    if (run_mode == "plan") return adapters::PermissionModeSelector::Plan;
    if (run_mode == "fast" || run_mode == "ultracode") return adapters::PermissionModeSelector::SessionNamed;
    return std::unexpected(wire::IpcErrorDto::gate_blocked());
}

std::string default_run_title(std::string_view prompt) {
    const auto trimmed = platform::trim_white_space(prompt);
    if (trimmed.empty()) return "Untitled run";
    std::size_t total = 0;
    const auto head = first_characters(trimmed, 64, total);
    // Exactly 64 characters are kept whole; 65 become the first 64 plus the dots, so a title has
    // at most 67 characters.
    if (total <= 64) return std::string(trimmed);
    return fmt::format("{}...", head);
}

std::string mint_harness_id(HarnessRuntime& runtime, std::string_view prefix, std::int64_t stamp_ms) {
    // fetch_add hands each caller a different number, so two ids minted in the same millisecond
    // still differ. Chats and runs draw from the same counter.
    const std::uint64_t n = runtime.id_counter.fetch_add(1);
    return fmt::format("{}-{}-{}", prefix, stamp_ms, n);
}

std::string run_event_channel(std::string_view controller_run_id) {
    return fmt::format("harness://{}/events", controller_run_id);
}

wire::CommandResult<HarnessStartRunResp> start_harness_run(HarnessRuntime& runtime,
                                                           const std::filesystem::path& store_root,
                                                           const WorkspaceFacts& workspace,
                                                           const HarnessStartRunReq& req, const AuthEnvironment& env) {
    static constexpr std::string_view kPolicyRef = "policy://desktop-offline-replay";
    auto switch_on = get_live_runtime(runtime);
    if (!switch_on) return std::unexpected(std::move(switch_on.error()));
    // Credentials are looked at only when the switch allows a live run.
    const bool live = *switch_on && claude_credentials_present(env);

    std::optional<std::string> thread;
    // An empty thread id counts as none, which leads to a newly minted chat.
    if (req.thread_id && !req.thread_id->empty()) thread = req.thread_id;
    auto chat = chat_harness_session(runtime, workspace, req.harness_id, live, thread);
    if (!chat) return std::unexpected(std::move(chat.error()));

    if (auto gate = check_ultracode_gate(req.run_mode, req.effort, req.ultracode_enabled); !gate)
        return std::unexpected(std::move(gate.error()));
    const std::string model = resolve_run_model(req.model_id, req.harness_id);
    auto permission = parse_run_mode(req.run_mode);
    if (!permission) return std::unexpected(std::move(permission.error()));
    auto effort = parse_effort_level(req.effort);
    if (!effort) return std::unexpected(std::move(effort.error()));

    adapters::StartRunSpec spec;
    auto& run_request = spec.run_request;
    run_request.harness_id = req.harness_id;
    run_request.model_id = model;
    run_request.workspace_id = req.workspace_id;
    // The controller's session id, not the chat id; the registry entry below keeps the chat id
    // under the same field name.
    run_request.thread_id = chat->controller_session_id;
    run_request.prompt = req.prompt_ref;
    run_request.workspace_kind = "managed-workspace";
    run_request.policy_ref = std::string(kPolicyRef);
    run_request.retention_floor = adapters::RetentionFloor::NoTraining;

    adapters::RunConsentRequest consent_request;
    consent_request.workspace_id = req.workspace_id;
    consent_request.scope_ref = req.workspace_id;
    consent_request.thread_id = chat->controller_session_id;
    // A placeholder: consent is decided before the start, and the controller's run id exists only
    // after it.
    consent_request.run_id = adapters::RunId{"pending-desktop-run"};
    consent_request.summary = "Start governed harness run";
    consent_request.policy_ref = run_request.policy_ref;
    consent_request.target = {adapters::ProtocolTarget::ConversationOnly{}};
    consent_request.action = adapters::ProtocolActionKind::ToolCall;
    auto consent = adapters::decide_run_consent(consent_request);
    if (!consent) return std::unexpected(run_consent_blocked_error(consent.error()));

    // Whatever the validation objects to, the caller sees only gateBlocked.
    auto session = adapters::validate_session_spec(governed_session_spec(workspace));
    if (!session) return std::unexpected(wire::IpcErrorDto::gate_blocked());

    spec.consent = std::move(*consent);
    spec.session = std::move(*session);
    // The policy and retention floor are set both here and in the nested run request, and the two
    // places carry the same values.
    spec.policy_ref = std::string(kPolicyRef);
    spec.retention_floor = adapters::RetentionFloor::NoTraining;
    spec.permission_mode = *permission;
    spec.effort_level = *effort;

    // Read before the child starts, so that a failing clock leaves nothing running.
    const auto now = runtime::now_ms();
    if (!now) return std::unexpected(std::move(now.error()));
    // Must use the same `live` as the chat's session above, or the session id would go to the
    // other controller.
    auto controller = select_run_controller(runtime, live);
    if (!controller) return std::unexpected(std::move(controller.error()));
    auto started = (*controller)->start_run(adapters::ThreadId{chat->controller_session_id}, spec);
    if (!started) return std::unexpected(runtime::into_ipc_error(started.error()));

    RunRegistryEntry entry;
    entry.controller_run_id = started->value;
    entry.event_channel = run_event_channel(started->value);
    // The id the page knows. The event channel is built from the controller's id instead, so the
    // two can't be swapped.
    entry.run_id = mint_harness_id(runtime, "run", *now);
    entry.title = default_run_title(req.prompt_ref);
    entry.started_at_ms = static_cast<double>(*now);
    // Taken apart from the clock, so runs started within one millisecond still list in a definite
    // order.
    entry.start_sequence = runtime.next_start_sequence.fetch_add(1);
    entry.workspace_id = req.workspace_id;
    entry.harness_id = req.harness_id;
    entry.model_id = model;
    entry.run_mode = req.run_mode;
    entry.effort = req.effort;
    entry.thread_id = chat->chat_id;
    entry.live_runtime = live;
    // Copied now because the entry is moved into the registry below, while the refresh and the
    // answer still need both strings.
    const std::string run_id = entry.run_id;
    const std::string channel = entry.event_channel;
    // The child is running from here on: a start that is reported as failed
    // must not leave it working unseen, so every later failure stops it.
    const auto abandon = [&](wire::IpcErrorDto error) -> wire::CommandResult<HarnessStartRunResp> {
        (void)(*controller)->cancel_run(*started);
        return std::unexpected(std::move(error));
    };
    if (auto registered = register_run(runtime, std::move(entry)); !registered)
        return abandon(std::move(registered.error()));

    // Also covers a run that ended before it was registered: the end notice finds no entry then,
    // so its record is saved by this refresh.
    auto run = resolve_live_runtime(runtime, store_root, run_id);
    if (!run) return abandon(std::move(run.error()));
    auto runs = run_registry_lookup(runtime, store_root, std::nullopt);
    if (!runs) return abandon(std::move(runs.error()));
    // The state is Running whatever the refreshed runs say, even if this one has already finished.
    return HarnessStartRunResp{run_id, channel, std::move(*run), std::move(*runs), wire::UiStateDto::Running};
}

}  // namespace tavrins::app::harness
