// The offline replay: a launcher that starts no process and hands a run's
// output a canned stream-JSON transcript, so that the whole run pipeline
// works without the CLI or a login.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

// Five stream-JSON lines (init, three assistant messages, a success result),
// each ended by CR LF; 912 bytes. Its model and working folder are part of the
// canned text and do not follow the run's.
[[nodiscard]] std::string_view offline_replay_transcript();

// The whole output of a cancelled scripted child; no line terminator.
inline constexpr std::string_view kInterruptedResultLine =
    R"({"type":"result","subtype":"interrupted","result":"Claude Code run interrupted","num_turns":0,"duration_ms":0})";

inline constexpr std::chrono::milliseconds kOfflineReplayDelay{250};

class ScriptedChild final : public ClaudeChildHandle {
public:
    ScriptedChild(std::string transcript, std::chrono::milliseconds delay, std::shared_ptr<OutputSink> output);

    // Sleeps in steps of 10 ms until the delay has passed (elapsed time is the
    // sum of the sleeps), then hands the transcript to the output in one
    // piece; a kill noticed before any step hands it the interrupted result
    // line instead, with success false.
    std::expected<ChildOutput, ChildProcessError> wait() override;
    std::expected<void, ChildProcessError> kill() override;

private:
    const std::string transcript_;
    const std::chrono::milliseconds delay_;
    const std::shared_ptr<OutputSink> output_;
    std::atomic<bool> cancelled_{false};
};

// Shared and immutable: every spawn, whatever the request, yields a child with
// its own copy of the same transcript.
class ScriptedLauncher final : public ClaudeProcessLauncher {
public:
    ScriptedLauncher(std::string transcript, std::chrono::milliseconds delay);

    std::expected<std::shared_ptr<ClaudeChildHandle>, ChildProcessError> spawn(
        const ClaudeLaunchRequest& request, std::shared_ptr<OutputSink> output) override;

private:
    const std::string transcript_;
    const std::chrono::milliseconds delay_;
};

// The launcher of the desktop's offline replay controller.
[[nodiscard]] std::shared_ptr<ScriptedLauncher> make_offline_replay_launcher();

}  // namespace tavrins::adapters
