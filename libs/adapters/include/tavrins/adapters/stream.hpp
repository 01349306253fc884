// The Claude Code CLI's stream-JSON output turned into what a run keeps: its
// events, its closeout and its end state. The output is read as it comes, a
// line at a time, so nothing holds more of it than the line being read, and
// what is kept of its events is bounded in number and in bytes
// (event_window.hpp): a run's end never depends on how much it printed.
#pragma once

#include <cstddef>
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

// The longest output line that is read. A line is held whole while it is
// read, and its JSON once more while its events are taken out, so this
// bounds what one line can cost: twice the largest line the CLI writes in
// practice (a tool call that carries a whole file of some megabytes, a tool
// result quoting one), and little enough that the line and its reading stay
// under 128 MB beside the program. A longer line is dropped as it comes,
// never held, and the run says so.
inline constexpr std::size_t kMaxStreamLineBytes = 32u << 20;

struct RunOutcome {
    std::optional<RunCloseout> closeout;
    // At most `kMaxRunEventsKept` of the stream's own: a long run's first and
    // latest events, and between them one `EventsLeftOut` in the place of the
    // rest (and `LinesDropped`, when lines were too long to read).
    std::vector<RunEvent> events;
    HarnessRunState state = HarnessRunState::InProgress;
};

// Output lines too long to read: how many, and the size of the longest.
struct DroppedLines {
    std::size_t count = 0;
    std::size_t longest_bytes = 0;
};

// Measures a run's event for its window: its texts as written out, and its frame.
struct RunEventBytes {
    [[nodiscard]] std::size_t operator()(const RunEvent& event) const;
};

// The state of one parse. Only result lines move the state; a stream without
// one ends in `NoResultMessage`. Events are numbered as the stream gives them,
// their texts cut to `kMaxEventTextBytes`, and kept in an `EventWindow`, so the
// numbers of the latest ones go on from where those left out stopped.
class ClaudeStreamParser {
public:
    explicit ClaudeStreamParser(RunId run_id) : run_id_(std::move(run_id)) {}

    // Parses every complete line of `text` (and of what an earlier call left
    // over); the first failing line stops the feeding, and the parser is fed
    // no more. Lines are read where they lie in `text`; only an unterminated
    // rest is kept, up to `kMaxStreamLineBytes`.
    std::expected<void, ClaudeCodeError> feed_stream_text(std::string_view text);
    // Parses the unterminated rest as a last line and gives the outcome.
    std::expected<RunOutcome, ClaudeCodeError> finish_stream();

    // Whether any line held more than white space (a dropped one counts).
    [[nodiscard]] bool saw_output() const { return saw_output_; }
    [[nodiscard]] DroppedLines dropped_lines() const { return dropped_; }

private:
    std::expected<void, ClaudeCodeError> parse_line(std::string_view line);
    std::expected<void, ClaudeCodeError> parse_pending();
    void drop_line(std::size_t bytes);
    void push(RunEventKind kind);

    RunId run_id_;
    std::string pending_;
    // The line being dropped, and its bytes so far.
    bool dropping_ = false;
    std::size_t dropping_bytes_ = 0;
    DroppedLines dropped_;
    bool saw_output_ = false;
    EventWindow<RunEvent, RunEventBytes> events_;
    std::uint64_t next_sequence_ = 0;
    std::optional<RunCloseout> closeout_;
    HarnessRunState state_ = HarnessRunState::InProgress;
};

// A run's standard output, read into its parser as it comes: the sink its
// launcher is given. After a line that fails, the rest is let go unread.
class RunOutput final : public OutputSink {
public:
    explicit RunOutput(RunId run_id) : parser_(std::move(run_id)) {}

    void take(std::string_view bytes) override;

    // Once the child has ended: its outcome, or why there is none.
    [[nodiscard]] std::expected<RunOutcome, ClaudeCodeError> finish(const ChildOutput& ended);
    [[nodiscard]] DroppedLines dropped_lines() const { return parser_.dropped_lines(); }

private:
    ClaudeStreamParser parser_;
    std::optional<ClaudeCodeError> failure_;
};

// Waits for the child, whose output went to `output` as it came; a run that
// fails ends in `failed_outcome` with the reason (a failed exit without output
// is `ProcessFailed` with its error output). Lines too long to read are told
// in a `LinesDropped` event just before the run's last event, whether the run
// went on to its result or failed for their want; it takes the last event's
// number, which moves on by one.
[[nodiscard]] RunOutcome run_child_to_outcome(const std::shared_ptr<ClaudeChildHandle>& child, RunOutput& output,
                                              const RunId& run_id);

[[nodiscard]] RunOutcome interrupted_outcome(const RunId& run_id);
[[nodiscard]] RunOutcome failed_outcome(const RunId& run_id, const ClaudeCodeError& error);

}  // namespace tavrins::adapters
