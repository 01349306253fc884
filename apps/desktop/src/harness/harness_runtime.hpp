// The harness member of the application runtime: the two Claude Code
// controllers (live and offline replay), the registries of chats and runs, and
// the live-runtime switch.
//
// Locks: each registry and the switch sit behind their own mutex, taken for one
// lookup, copy or insertion; no two are ever held together, and none is held
// while a controller is called or a run record is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/records.hpp"
#include "runtime/guarded.hpp"
#include "runtime/ipc_error/adapters.hpp"
#include "tavrins/adapters/claude_code.hpp"
#include "tavrins/adapters/controller.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::harness {

// One chat, bound to the controller session that its runs go to.
struct ChatSessionEntry {
    std::string controller_session_id;
    std::string workspace_id;
    std::string harness_id;
    bool live_runtime = false;
};

// What the desktop knows of a run apart from its controller: its identity and
// the controller's id of it. State, events and closeout are always asked of
// the controller.
struct RunRegistryEntry : RunIdentity {
    std::string controller_run_id;
    // Held across one refresh of the run, from reading the controller to
    // saving the record, so that the saves of one run keep the order of their
    // snapshots. Shared by every copy of the entry.
    std::shared_ptr<std::mutex> refresh_lock = std::make_shared<std::mutex>();
};

// What was last saved of a run: its event count and state, and the record
// itself, which stands in for the run when a later refresh fails.
struct PersistMark {
    std::size_t event_count = 0;
    RunStateDto state = RunStateDto::Created;
    WorkerRunDto record;
};

class RunSaves;

struct HarnessRuntime {
    // At a stop, before its members go: every run of this process is saved
    // once more (run_saves.hpp).
    ~HarnessRuntime();

    std::shared_ptr<adapters::HarnessController> offline_replay_controller;
    std::shared_ptr<adapters::HarnessController> live_controller;
    // The hosted controller has a place but is never configured in this build.
    std::optional<std::string> hosted_runtime_location;
    std::shared_ptr<adapters::HarnessController> hosted_controller;

    runtime::Guarded<std::map<std::string, ChatSessionEntry>> chat_session_registry{
        "harness session registry poisoned"};
    // Keyed by the desktop's run id: the two controllers number their runs
    // independently ("claude-run-1" exists in both), so the controller's run
    // id alone would let a replay run replace a live one.
    runtime::Guarded<std::map<std::string, RunRegistryEntry>> run_registry{"harness run registry poisoned"};
    runtime::Guarded<std::map<std::string, WorkerRunDto>> restored_run_registry{"restored run registry poisoned"};
    // Its users carry on without marks when it is poisoned.
    runtime::Guarded<std::map<std::string, PersistMark>> run_persist_marks{"harness run persist marks poisoned"};
    runtime::Guarded<bool> live_runtime{"harness live-runtime setting poisoned", true};

    // The one counter behind chat and run ids; starts at 1 in every process.
    std::atomic<std::uint64_t> id_counter{1};
    // The order runs are started in, which lists a chat's turns: it goes on
    // from the restored records (`restore_runs`), so a run started after a
    // restart, or after the clock was set back, still comes after the runs
    // before it.
    std::atomic<std::uint32_t> next_start_sequence{1};

    // The saves no listing asks for: when a run ends, and at the stop. Made
    // before the controllers, which tell it of their runs' ends.
    std::shared_ptr<RunSaves> saves;
};

// How the runtime gets its two controllers: one over a given launcher (the
// offline replay's) and one over the operating system's launcher, each with
// what it tells when one of its runs ended.
struct ControllerFactory {
    std::function<std::shared_ptr<adapters::HarnessController>(
        adapters::ClaudeCodeLaunchSpec, std::shared_ptr<adapters::ClaudeProcessLauncher>, adapters::RunEnded)>
        over_launcher;
    std::function<std::shared_ptr<adapters::HarnessController>(adapters::ClaudeCodeLaunchSpec, adapters::RunEnded)>
        live;
};

// The application's controllers: the Claude Code controller over the given
// launcher, and over the operating system's launcher for the live one.
[[nodiscard]] ControllerFactory claude_code_controllers();

// The switch's start value for a `TAVRINS_HARNESS_LIVE` value (null: unset):
// off only for exactly "0" or "false", on for everything else.
[[nodiscard]] bool live_runtime_from_env(const char* value);

[[nodiscard]] adapters::ClaudeCodeLaunchSpec offline_replay_session_spec();
[[nodiscard]] adapters::ClaudeCodeLaunchSpec live_session_spec();

// Builds the runtime once at start-up; reads `TAVRINS_HARNESS_LIVE` once.
// Its runs' records are kept under `store_root`: each is saved when its run
// ends, and once more at the stop, as well as whenever a listing finds it
// changed.
[[nodiscard]] std::shared_ptr<HarnessRuntime> build_harness_config(const ControllerFactory& factory,
                                                                   const std::filesystem::path& store_root);
// The same with the switch's start value given; without a store root, only
// listings save records.
[[nodiscard]] std::shared_ptr<HarnessRuntime> build_harness_runtime(
    const ControllerFactory& factory, bool live, std::optional<std::filesystem::path> store_root = std::nullopt);

// Fills the restored runs from the loaded records, in order, so a later record
// with the same run id replaces an earlier one, and sets the start sequence
// past every restored run's. Called once at start-up.
[[nodiscard]] wire::CommandResult<void> restore_runs(HarnessRuntime& runtime, const std::vector<WorkerRunDto>& records);

[[nodiscard]] wire::CommandResult<bool> get_live_runtime(HarnessRuntime& runtime);
[[nodiscard]] wire::CommandResult<HarnessLiveRuntimeResp> set_live_runtime(HarnessRuntime& runtime, bool enabled);

// The controller that serves a run: chosen by the flag recorded with the run
// (or, at a start, by the switch and the credentials), never by the switch
// later on.
[[nodiscard]] wire::CommandResult<std::shared_ptr<adapters::HarnessController>> select_run_controller(
    const HarnessRuntime& runtime, bool live);

}  // namespace tavrins::app::harness
