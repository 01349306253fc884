/*
 * Stands in for a real CLI run by playing a fixed transcript, with no process started. The
 * launcher hands its text and delay to a new child on each spawn, and the child does nothing until
 * wait() is called. wait() sleeps through the delay and then writes to the sink on the caller's
 * own thread, while kill(), called from another thread, only sets the flag that wait() looks at.
 */
#include "tavrins/adapters/offline_replay.hpp"

#include <thread>
#include <utility>

namespace tavrins::adapters {
namespace {

constexpr std::string_view kTranscript =
    "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"sess-abc123\",\"model\":\"claude-sonnet-4\","
    "\"tools\":[\"Read\",\"Edit\",\"Bash\"],\"cwd\":\"/sandbox/thread\",\"permissionMode\":\"acceptEdits\"}\r\n"
    "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
    "\"text\":\"I'll inspect the file first.\"}]},\"session_id\":\"sess-abc123\"}\r\n"
    "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\",\"id\":\"tu_01\","
    "\"name\":\"Read\",\"input\":{\"file_path\":\"src/lib.rs\"}}]},\"session_id\":\"sess-abc123\"}\r\n"
    "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
    "\"text\":\"Done; the change is staged in the sandbox.\"}]},\"session_id\":\"sess-abc123\"}\r\n"
    "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Added the missing guard clause.\","
    "\"session_id\":\"sess-abc123\",\"num_turns\":3,\"duration_ms\":4200,\"duration_api_ms\":3900,"
    "\"total_cost_usd\":0.01234,\"usage\":{\"input_tokens\":1500,\"output_tokens\":320}}\r\n";

// An edit that changes the transcript's length stops the build until this count is changed with
// it.
static_assert(kTranscript.size() == 912);
static_assert(kInterruptedResultLine.size() == 110);

constexpr std::chrono::milliseconds kStep{10};

}  // namespace

std::string_view offline_replay_transcript() { return kTranscript; }

ScriptedChild::ScriptedChild(std::string transcript_text, std::chrono::milliseconds delay,
                             std::shared_ptr<OutputSink> output)
    : transcript_(std::move(transcript_text)), delay_(delay), output_(std::move(output)) {}

// Each call runs the delay anew and writes to the sink again. An interrupted run comes back as a
// ChildOutput, not as an error.
std::expected<ChildOutput, ChildProcessError> ScriptedChild::wait() {
    const auto interrupted = [this] {
        output_->take(kInterruptedResultLine);
        return ChildOutput{{}, false};
    };
    // A cancel must take effect within one step, without a condition variable.
    for (std::chrono::milliseconds elapsed{0}; elapsed < delay_; elapsed += kStep) {
        if (cancelled_.load()) return interrupted();
        std::this_thread::sleep_for(kStep);
    }
    // Catches a cancel made during the last sleep, or before a wait with no delay. After this
    // check a kill no longer changes the output.
    if (cancelled_.load()) return interrupted();
    // In one piece, never line by line, as a whole output would come.
    output_->take(transcript_);
    return ChildOutput{{}, true};
}

// Returns at once, without waiting for the run to end. A kill before wait() still counts, since
// the flag is never cleared.
std::expected<void, ChildProcessError> ScriptedChild::kill() {
    cancelled_.exchange(true);
    return {};
}

ScriptedLauncher::ScriptedLauncher(std::string transcript_text, std::chrono::milliseconds delay)
    : transcript_(std::move(transcript_text)), delay_(delay) {}

std::expected<std::shared_ptr<ClaudeChildHandle>, ChildProcessError> ScriptedLauncher::spawn(
    const ClaudeLaunchRequest&, std::shared_ptr<OutputSink> output) {
    // The text is copied, not moved, so that the launcher can spawn again.
    return std::make_shared<ScriptedChild>(transcript_, delay_, std::move(output));
}

std::shared_ptr<ScriptedLauncher> make_offline_replay_launcher() {
    return std::make_shared<ScriptedLauncher>(std::string(kTranscript), kOfflineReplayDelay);
}

}  // namespace tavrins::adapters
