// The interface records of harness runs and harness commands. A
// `WorkerRunDto` is also the content of a run record file (run_records.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::app::harness {

// The order of the controllers' run states; the first three are active.
enum class RunStateDto : std::uint8_t {
    Created,
    InProgress,
    WaitingForApproval,
    Completed,
    Interrupted,
    Failed,
    NoChanges
};

// The names in quotes are the wire text. Runs are stored on disk with them, so renaming one here
// leaves older record files holding a name that is no longer declared. The unused tag argument
// lets the codec find this function by argument-dependent lookup in the enum's namespace.
constexpr auto wire_description(wire::Tag<RunStateDto>) {
    return wire::enumeration<RunStateDto>(
        "RunStateDto", wire::variant(RunStateDto::Created, "Created"),
        wire::variant(RunStateDto::InProgress, "InProgress"),
        wire::variant(RunStateDto::WaitingForApproval, "WaitingForApproval"),
        wire::variant(RunStateDto::Completed, "Completed"), wire::variant(RunStateDto::Interrupted, "Interrupted"),
        wire::variant(RunStateDto::Failed, "Failed"), wire::variant(RunStateDto::NoChanges, "NoChanges"));
}

// Besides its name, a state is also read in the one-key form {"failed": null}.
[[nodiscard]] wire::Value wire_write(const RunStateDto& state);
[[nodiscard]] wire::ReadResult<RunStateDto> wire_read(wire::Tag<RunStateDto>, const wire::Value& v);
// Described as the plain enumeration it is written as.
[[nodiscard]] wire::TypeDescription wire_describe(wire::Tag<RunStateDto>, wire::TypeCollection& collection);

// Names the active states one by one instead of comparing numbers, so a reordered enum keeps its
// meaning. A state added later counts as ended until it is listed here: Created gives true,
// NoChanges gives false.
[[nodiscard]] constexpr bool is_active_state(RunStateDto s) {
    return s == RunStateDto::Created || s == RunStateDto::InProgress || s == RunStateDto::WaitingForApproval;
}

struct HarnessRunEventDto {
    std::string run_id;  // the controller's run id, not the desktop's
    std::uint32_t sequence = 0;
    std::string kind;
    std::string detail;

    bool operator==(const HarnessRunEventDto&) const = default;

    // Ties each wire name to a member. A member left out of this list is not part of the wire
    // form; the same holds for the other records below.
    friend constexpr auto wire_description(wire::Tag<HarnessRunEventDto>) {
        return wire::record<HarnessRunEventDto>(
            "HarnessRunEventDto", wire::field("run_id", &HarnessRunEventDto::run_id),
            wire::field("sequence", &HarnessRunEventDto::sequence), wire::field("kind", &HarnessRunEventDto::kind),
            wire::field("detail", &HarnessRunEventDto::detail));
    }
};

struct HarnessCloseoutDto {
    std::string summary;
    std::optional<std::string> result_text;
    // 32 bits of milliseconds reach 4294967295, a little over 49 days; whoever fills this from a
    // wider count must fit it in.
    std::uint32_t duration_ms = 0;
    // Text keeps every digit: a u64 can reach 18446744073709551615, while a JSON reader that holds
    // numbers as 64-bit floats is exact only up to 9007199254740992.
    std::optional<std::string> cost_micro_usd;  // decimal digits of a u64
    std::optional<std::string> review_packet_id;

    bool operator==(const HarnessCloseoutDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<HarnessCloseoutDto>) {
        return wire::record<HarnessCloseoutDto>("HarnessCloseoutDto",
                                                wire::field("summary", &HarnessCloseoutDto::summary),
                                                wire::field("result_text", &HarnessCloseoutDto::result_text),
                                                wire::field("duration_ms", &HarnessCloseoutDto::duration_ms),
                                                wire::field("cost_micro_usd", &HarnessCloseoutDto::cost_micro_usd),
                                                wire::field("review_packet_id", &HarnessCloseoutDto::review_packet_id));
    }
};

// This text is data: `documented` attaches it to the field's description, so an edit changes the
// described interface and not just a source comment. The leading space and line breaks are part of
// it.
inline constexpr std::string_view kStartedAtMsDoc =
    " Wall-clock start (epoch ms). Turns are ordered by `start_sequence` first,\n"
    " since a clock can be set back; a 64-bit float keeps the JSON transport\n"
    " lossless. The field is defaulted so that snapshots written before it\n"
    " existed still deserialize — a missing field can never invalidate stored history.";
inline constexpr std::string_view kStartSequenceDoc =
    " The run's place in the order runs were started, counted on across\n"
    " restarts. Turns are listed by it, so a clock set back cannot reorder\n"
    " them; records written before it existed read 0 and come first.";
inline constexpr std::string_view kLiveRuntimeDoc =
    " False when the run executed on the offline practice harness (replay);\n"
    " the UI labels those replies so canned text is never mistaken for Claude.";

// What the desktop itself knows of a run from its start on: what names it,
// what it was started with and how its turn is ordered. Its state, events
// and closeout are the controller's to tell.
struct RunIdentity {
    std::string workspace_id;
    std::string harness_id;
    std::string model_id;
    std::string run_mode;
    std::string effort;
    // Shared by the runs of one chat, while `run_id` is different for each run.
    std::string thread_id;
    std::string run_id;  // the desktop's run id; names the record file
    std::string title;
    // Whole milliseconds stay exact: present-day epoch values are near 1.7e12, far below the 2^53
    // (about 9.0e15) up to which a double holds every integer.
    double started_at_ms = 0.0;
    // The process counter starts at 1, so 0 marks a record that was given no place rather than the
    // first run.
    std::uint32_t start_sequence = 0;  // from `HarnessRuntime::next_start_sequence`
    // Fixed at the start of the run and used later to choose its controller. Flipping the live
    // switch afterwards must not touch it, or the run would be looked up in the wrong controller.
    bool live_runtime = false;
    std::string event_channel;

    bool operator==(const RunIdentity&) const = default;
};

// A run as shown to the interface and written to its record file: the identity from the base plus
// a snapshot of what the controller told. It is a copy, so it goes stale as the run moves on and
// has to be refreshed.
struct WorkerRunDto : RunIdentity {
    RunStateDto state = RunStateDto::Created;
    // Not derived from `state` by this type, so code that builds or changes a record sets both;
    // `is_active_state` gives the matching value.
    bool active = false;
    std::vector<HarnessRunEventDto> events;
    std::optional<HarnessCloseoutDto> closeout;

    // A defaulted comparison includes the base, so a change in the identity, an event or the
    // closeout each makes two records unequal.
    bool operator==(const WorkerRunDto&) const = default;

    // Base and own members are listed side by side, so the wire form is one flat object with no
    // nested identity. The three fields marked `defaulted` may be missing from older record files;
    // a field added later needs the same mark for stored records to stay readable.
    friend constexpr auto wire_description(wire::Tag<WorkerRunDto>) {
        return wire::record<WorkerRunDto>(
            "WorkerRunDto", wire::field("workspace_id", &WorkerRunDto::workspace_id),
            wire::field("harness_id", &WorkerRunDto::harness_id), wire::field("model_id", &WorkerRunDto::model_id),
            wire::field("run_mode", &WorkerRunDto::run_mode), wire::field("effort", &WorkerRunDto::effort),
            wire::field("thread_id", &WorkerRunDto::thread_id), wire::field("run_id", &WorkerRunDto::run_id),
            wire::field("title", &WorkerRunDto::title), wire::field("state", &WorkerRunDto::state),
            wire::field("active", &WorkerRunDto::active),
            wire::field("started_at_ms", &WorkerRunDto::started_at_ms).defaulted().documented(kStartedAtMsDoc),
            wire::field("start_sequence", &WorkerRunDto::start_sequence).defaulted().documented(kStartSequenceDoc),
            wire::field("live_runtime", &WorkerRunDto::live_runtime).defaulted().documented(kLiveRuntimeDoc),
            wire::field("event_channel", &WorkerRunDto::event_channel), wire::field("events", &WorkerRunDto::events),
            wire::field("closeout", &WorkerRunDto::closeout));
    }
};

inline constexpr std::string_view kThreadIdDoc =
    " PP-12: target chat. `None`/empty starts a NEW chat; a chat id continues\n"
    " that chat (also valid for chats restored from disk after a restart).";

// What a caller chooses for a new run. The run id, start time and start sequence are absent, since
// the desktop assigns them.
struct HarnessStartRunReq {
    std::string workspace_id;
    std::string harness_id;
    std::string model_id;
    std::string run_mode;
    std::string effort;
    bool ultracode_enabled = false;
    std::string prompt_ref;
    // Null and empty text both lead to a new chat, so code reading this must test for both, not
    // only for `has_value()`.
    std::optional<std::string> thread_id;

    friend constexpr auto wire_description(wire::Tag<HarnessStartRunReq>) {
        return wire::record<HarnessStartRunReq>(
            "HarnessStartRunReq", wire::field("workspace_id", &HarnessStartRunReq::workspace_id),
            wire::field("harness_id", &HarnessStartRunReq::harness_id),
            wire::field("model_id", &HarnessStartRunReq::model_id),
            wire::field("run_mode", &HarnessStartRunReq::run_mode), wire::field("effort", &HarnessStartRunReq::effort),
            wire::field("ultracode_enabled", &HarnessStartRunReq::ultracode_enabled),
            wire::field("prompt_ref", &HarnessStartRunReq::prompt_ref),
            wire::field("thread_id", &HarnessStartRunReq::thread_id).documented(kThreadIdDoc));
    }
};

struct HarnessListRunsReq {
    std::optional<std::string> workspace_id;

    friend constexpr auto wire_description(wire::Tag<HarnessListRunsReq>) {
        return wire::record<HarnessListRunsReq>("HarnessListRunsReq",
                                                wire::field("workspace_id", &HarnessListRunsReq::workspace_id));
    }
};

// Needs no workspace id: the event after a cancel takes it from the run that comes back.
struct HarnessCancelRunReq {
    std::string run_id;

    friend constexpr auto wire_description(wire::Tag<HarnessCancelRunReq>) {
        return wire::record<HarnessCancelRunReq>("HarnessCancelRunReq",
                                                 wire::field("run_id", &HarnessCancelRunReq::run_id));
    }
};

// The new position of the switch. It bears on runs started afterwards; a run already started keeps
// the flag in its own record.
struct HarnessLiveRuntimeReq {
    bool enabled = false;

    friend constexpr auto wire_description(wire::Tag<HarnessLiveRuntimeReq>) {
        return wire::record<HarnessLiveRuntimeReq>("HarnessLiveRuntimeReq",
                                                   wire::field("enabled", &HarnessLiveRuntimeReq::enabled));
    }
};

// The command handler takes the ids for its change event from `run`, so `run` has to be complete
// even though `run_id` is also given beside it.
struct HarnessStartRunResp {
    std::string run_id;
    std::optional<std::string> event_channel;
    WorkerRunDto run;
    std::vector<WorkerRunDto> runs;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HarnessStartRunResp>) {
        return wire::record<HarnessStartRunResp>(
            "HarnessStartRunResp", wire::field("run_id", &HarnessStartRunResp::run_id),
            wire::field("event_channel", &HarnessStartRunResp::event_channel),
            wire::field("run", &HarnessStartRunResp::run), wire::field("runs", &HarnessStartRunResp::runs),
            wire::field("ui_state", &HarnessStartRunResp::ui_state));
    }
};

// The handler works `ui_state` out from the runs, so the Success default is replaced there and
// holds only for a response built without one.
struct HarnessListRunsResp {
    std::vector<WorkerRunDto> runs;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HarnessListRunsResp>) {
        return wire::record<HarnessListRunsResp>("HarnessListRunsResp", wire::field("runs", &HarnessListRunsResp::runs),
                                                 wire::field("ui_state", &HarnessListRunsResp::ui_state));
    }
};

struct HarnessCancelRunResp {
    WorkerRunDto run;
    std::vector<WorkerRunDto> runs;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HarnessCancelRunResp>) {
        return wire::record<HarnessCancelRunResp>(
            "HarnessCancelRunResp", wire::field("run", &HarnessCancelRunResp::run),
            wire::field("runs", &HarnessCancelRunResp::runs), wire::field("ui_state", &HarnessCancelRunResp::ui_state));
    }
};

// Shared by reading and setting the switch, so a caller handles both answers alike. After a set,
// `enabled` is the value that call stored.
struct HarnessLiveRuntimeResp {
    bool enabled = false;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    bool operator==(const HarnessLiveRuntimeResp&) const = default;

    friend constexpr auto wire_description(wire::Tag<HarnessLiveRuntimeResp>) {
        return wire::record<HarnessLiveRuntimeResp>("HarnessLiveRuntimeResp",
                                                    wire::field("enabled", &HarnessLiveRuntimeResp::enabled),
                                                    wire::field("ui_state", &HarnessLiveRuntimeResp::ui_state));
    }
};

// ------------------------------------------------------------- login probe ---

enum class HarnessAuthActionDto : std::uint8_t { Probe, Login };

constexpr auto wire_description(wire::Tag<HarnessAuthActionDto>) {
    return wire::enumeration<HarnessAuthActionDto>("HarnessAuthActionDto",
                                                   wire::variant(HarnessAuthActionDto::Probe, "Probe"),
                                                   wire::variant(HarnessAuthActionDto::Login, "Login"));
}

[[nodiscard]] wire::Value wire_write(const HarnessAuthActionDto& action);
// Reads "Login" as well as {"Login": null}, as with run states; the bare name is what gets
// written.
[[nodiscard]] wire::ReadResult<HarnessAuthActionDto> wire_read(wire::Tag<HarnessAuthActionDto>, const wire::Value& v);
[[nodiscard]] wire::TypeDescription wire_describe(wire::Tag<HarnessAuthActionDto>, wire::TypeCollection& collection);

enum class HarnessAuthStateDto : std::uint8_t { Connected, NeedsLogin, Unavailable, Unsupported, Error };

constexpr auto wire_description(wire::Tag<HarnessAuthStateDto>) {
    return wire::enumeration<HarnessAuthStateDto>("HarnessAuthStateDto",
                                                  wire::variant(HarnessAuthStateDto::Connected, "Connected"),
                                                  wire::variant(HarnessAuthStateDto::NeedsLogin, "NeedsLogin"),
                                                  wire::variant(HarnessAuthStateDto::Unavailable, "Unavailable"),
                                                  wire::variant(HarnessAuthStateDto::Unsupported, "Unsupported"),
                                                  wire::variant(HarnessAuthStateDto::Error, "Error"));
}

enum class HarnessAuthProviderDto : std::uint8_t { Anthropic, Unknown };

constexpr auto wire_description(wire::Tag<HarnessAuthProviderDto>) {
    return wire::enumeration<HarnessAuthProviderDto>("HarnessAuthProviderDto",
                                                     wire::variant(HarnessAuthProviderDto::Anthropic, "Anthropic"),
                                                     wire::variant(HarnessAuthProviderDto::Unknown, "Unknown"));
}

struct HarnessAuthStatusReq {
    std::string harness_id;
    // Probe is the default for a request built in code, so leaving the action unset does not ask
    // for a login.
    HarnessAuthActionDto action = HarnessAuthActionDto::Probe;
    // `claude_cli_version` runs only the bare name "claude" or an absolute path, so a relative one
    // such as "./claude" yields no version.
    std::optional<std::string> executable_path;

    friend constexpr auto wire_description(wire::Tag<HarnessAuthStatusReq>) {
        return wire::record<HarnessAuthStatusReq>(
            "HarnessAuthStatusReq", wire::field("harness_id", &HarnessAuthStatusReq::harness_id),
            wire::field("action", &HarnessAuthStatusReq::action),
            wire::field("executable_path", &HarnessAuthStatusReq::executable_path));
    }
};

inline constexpr std::string_view kAccountNameDoc =
    " Local (macOS) account full name — the rail identity row prefers this\n"
    " over the email. Local directory data only; nothing leaves the machine.";
inline constexpr std::string_view kAccountAvatarDoc =
    " Local account picture as a data URL (JPEG), when the OS has one.";

// The answer to a login probe. The defaults claim little: not installed, no credentials,
// Unavailable and Stale, so a response returned before its fields are filled does not pass for a
// working login.
struct HarnessAuthStatusResp {
    std::string harness_id;
    HarnessAuthProviderDto provider = HarnessAuthProviderDto::Anthropic;
    bool cli_installed = false;
    // Empty does not say why: a missing CLI, a failed run, blank output and an overrun time limit
    // all give no version.
    std::optional<std::string> cli_version;
    std::string executable_path;
    bool api_key_present = false;  // presence only; the key itself never travels
    bool subscription_login_present = false;
    std::optional<std::string> plan_label;
    std::optional<std::string> org_label;
    std::optional<std::string> account_label;
    std::optional<std::string> account_name;
    std::optional<std::string> account_avatar;
    std::string settings_path;
    // Kept apart from the path, so a path can be reported for a settings file that does not exist
    // yet.
    bool settings_exists = false;
    bool live_opt_in = false;
    bool live_ready = false;
    bool login_launched = false;
    HarnessAuthStateDto status = HarnessAuthStateDto::Unavailable;
    std::string detail;
    wire::UiStateDto ui_state = wire::UiStateDto::Stale;

    // Lists all twenty members, so whatever is put into the struct reaches the interface; a value
    // that must not leave the process must not be given a member here.
    friend constexpr auto wire_description(wire::Tag<HarnessAuthStatusResp>) {
        using R = HarnessAuthStatusResp;
        return wire::record<R>(
            "HarnessAuthStatusResp", wire::field("harness_id", &R::harness_id), wire::field("provider", &R::provider),
            wire::field("cli_installed", &R::cli_installed), wire::field("cli_version", &R::cli_version),
            wire::field("executable_path", &R::executable_path), wire::field("api_key_present", &R::api_key_present),
            wire::field("subscription_login_present", &R::subscription_login_present),
            wire::field("plan_label", &R::plan_label), wire::field("org_label", &R::org_label),
            wire::field("account_label", &R::account_label),
            wire::field("account_name", &R::account_name).documented(kAccountNameDoc),
            wire::field("account_avatar", &R::account_avatar).documented(kAccountAvatarDoc),
            wire::field("settings_path", &R::settings_path), wire::field("settings_exists", &R::settings_exists),
            wire::field("live_opt_in", &R::live_opt_in), wire::field("live_ready", &R::live_ready),
            wire::field("login_launched", &R::login_launched), wire::field("status", &R::status),
            wire::field("detail", &R::detail), wire::field("ui_state", &R::ui_state));
    }
};

}  // namespace tavrins::app::harness
