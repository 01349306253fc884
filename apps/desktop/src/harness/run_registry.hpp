// The runs of this process and the runs restored from disk: registration,
// the refresh of one run through its controller (saving its record when it
// changed), the merged listing and the cancel.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/harness_runtime.hpp"
#include "harness/records.hpp"
#include "tavrins/adapters/run.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::harness {

// Enters a started run under its run id, replacing an entry with that id.
[[nodiscard]] wire::CommandResult<void> register_run(HarnessRuntime& runtime, RunRegistryEntry entry);

// Asks the run's own controller for its state, events and (once finished)
// closeout, builds the run's record and saves it when its event count or state
// differs from the last successful save. A failed save is reported on
// standard error and never fails the refresh; it is tried again next time.
[[nodiscard]] wire::CommandResult<WorkerRunDto> resolve_live_runtime(HarnessRuntime& runtime,
                                                                     const std::filesystem::path& store_root,
                                                                     const std::string& run_id);

// The runs of one workspace (or of every workspace), live ones refreshed,
// restored ones as loaded, in the order they were started (the start
// sequence), then by start time and run id. A live run
// whose refresh fails is listed from its last saved record rather than failing
// the whole listing.
[[nodiscard]] wire::CommandResult<std::vector<WorkerRunDto>> run_registry_lookup(
    HarnessRuntime& runtime, const std::filesystem::path& store_root, const std::optional<std::string>& workspace_id);

// Cancels a run of this process by the run id the page knows; a run that is
// only restored from disk is not found.
[[nodiscard]] wire::CommandResult<HarnessCancelRunResp> cancel_harness_run(HarnessRuntime& runtime,
                                                                           const std::filesystem::path& store_root,
                                                                           const std::string& run_id);

[[nodiscard]] HarnessRunEventDto run_event_to_dto(adapters::RunEvent event);
[[nodiscard]] HarnessCloseoutDto closeout_to_dto(adapters::RunCloseout closeout);

// "running" while any listed run is active, else "success".
[[nodiscard]] wire::UiStateDto runs_ui_state(const std::vector<WorkerRunDto>& runs);

}  // namespace tavrins::app::harness
