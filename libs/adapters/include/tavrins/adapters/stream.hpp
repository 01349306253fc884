// The Claude Code CLI's stream-JSON output turned into what a run keeps: its
// events, its closeout and its end state. The output is parsed in one piece,
// after the process has ended.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/adapters/claude_code_error.hpp"
#include "tavrins/adapters/controller.hpp"
#include "tavrins/adapters/event_window.hpp"
#include "tavrins/adapters/run.hpp"

namespace tavrins::adapters {

struct RunOutcome {
    std::optional<RunCloseout> closeout;
    // At most `kMaxRunEventsKept` of the stream's own: a long run's first and
    // latest events, and between them one `EventsLeftOut` in the place of the
    // rest (and the launcher's `LinesDropped`, when it left lines out).
    std::vector<RunEvent> events;
    HarnessRunState state = HarnessRunState::InProgress;
};

// The state of one parse. Only result lines move the state; a stream without
// one ends in `NoResultMessage`. Events are numbered as the stream gives them
// and kept in an `EventWindow`, so the numbers of the latest ones go on from
// where those left out stopped.
class ClaudeStreamParser {
public:
    explicit ClaudeStreamParser(RunId run_id) : run_id_(std::move(run_id)) {}

    // Parses every complete line of `text` (and of what an earlier call left
    // over); the first failing line stops the feeding.
    std::expected<void, ClaudeCodeError> feed_stream_text(std::string_view text);
    // Parses the unterminated rest as a last line and gives the outcome.
    std::expected<RunOutcome, ClaudeCodeError> finish_stream();

private:
    std::expected<void, ClaudeCodeError> parse_line(std::string_view line);
    void push(RunEventKind kind);

    RunId run_id_;
    std::string pending_;
    EventWindow<RunEvent> events_;
    std::uint64_t next_sequence_ = 0;
    std::optional<RunCloseout> closeout_;
    HarnessRunState state_ = HarnessRunState::InProgress;
};

// Waits for the child, then parses what it wrote; a run that fails ends in
// `failed_outcome` with the reason (a failed exit without output is
// `ProcessFailed` with its error output). Lines the launcher left out are
// told in a `LinesDropped` event just before the run's last event, whether
// the run went on to its result or failed for their want; it takes the last
// event's number, which moves on by one.
[[nodiscard]] RunOutcome run_child_to_outcome(const std::shared_ptr<ClaudeChildHandle>& child, const RunId& run_id);

[[nodiscard]] RunOutcome interrupted_outcome(const RunId& run_id);
[[nodiscard]] RunOutcome failed_outcome(const RunId& run_id, const ClaudeCodeError& error);

}  // namespace tavrins::adapters
