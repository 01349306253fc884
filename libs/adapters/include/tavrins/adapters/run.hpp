// What a controller reports about its runs: the state, the events and the
// closeout of a run, and the status records of sessions and runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/ids.hpp"

namespace tavrins::adapters {

// The values and order of the interface's run state.
enum class HarnessRunState : std::uint8_t {
    Created = 0,
    InProgress = 1,
    WaitingForApproval = 2,
    Completed = 3,
    Interrupted = 4,
    Failed = 5,
    NoChanges = 6,
};

// A run is finished from `Completed` on; before that it may still change.
[[nodiscard]] constexpr bool is_terminal(HarnessRunState s) {
    return static_cast<std::uint8_t>(s) >= static_cast<std::uint8_t>(HarnessRunState::Completed);
}

struct RunEventKind {
    struct Token {
        std::string text;
    };
    struct ToolCall {
        std::string name;
        std::string detail;
    };
    struct Artifact {
        std::string text;
    };
    struct WaitingForApproval {
        std::string text;
    };
    struct Complete {};
    struct Failed {
        std::string text;
    };
    // Lines of the worker's output too long to keep, left out of the run
    // (the launcher's bounds): how many, and the size of the longest.
    struct LinesDropped {
        std::size_t count = 0;
        std::size_t longest_bytes = 0;
    };
    // Events of a long run left out between its first and its latest
    // (event_window.hpp): how many.
    struct EventsLeftOut {
        std::uint64_t count = 0;
    };
    std::variant<Token, ToolCall, Artifact, WaitingForApproval, Complete, Failed, LinesDropped, EventsLeftOut> value;
};

struct RunEvent {
    RunId run_id;
    RunEventKind kind;
    std::uint64_t sequence = 0;
};

struct RunCloseout {
    std::optional<std::uint64_t> cost_micro_usd;
    RunId run_id;
    std::string summary;
    std::optional<std::string> result_text;
    std::optional<std::string> structured_output_ref;
    std::optional<PacketId> review_packet_id;
    std::uint64_t duration_ms = 0;
    std::uint32_t num_turns = 0;
};

inline constexpr std::size_t kMaxSummaryBytes = 2048;
inline constexpr std::size_t kMaxResultTextBytes = 16384;
inline constexpr std::size_t kMaxStructuredOutputRefBytes = 512;

// Checks a closeout taken from a worker before it is handed on: a summary that
// is not blank and at most 2048 bytes, a result text of at most 16384 bytes,
// a structured-output reference of at most 512 bytes.
[[nodiscard]] std::optional<CloseoutViolation> validate_closeout(const RunCloseout& closeout);

enum class SessionState : std::uint8_t { Active = 0, Idle = 1 };

struct SessionStatusRecord {
    ThreadId thread_id;
    std::optional<RunId> active_run;
    SessionState state = SessionState::Idle;
};

struct RunStatusRecord {
    RunId run_id;
    HarnessRunState state = HarnessRunState::InProgress;
};

}  // namespace tavrins::adapters
