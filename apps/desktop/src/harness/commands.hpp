// The harness commands: start, list and cancel agent runs, and the panel's
// login probe, settings file and live-runtime switch.
#pragma once

#include <vector>

#include "harness/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::app::harness {

wire::CommandResult<HarnessAuthStatusResp> harness_auth_status(runtime::AppRuntime& runtime, HarnessAuthStatusReq req);
wire::CommandResult<wire::EmptyResp> harness_open_claude_settings(runtime::AppRuntime& runtime);
wire::CommandResult<HarnessLiveRuntimeResp> harness_get_live_runtime(runtime::AppRuntime& runtime);
wire::CommandResult<HarnessLiveRuntimeResp> harness_set_live_runtime(runtime::AppRuntime& runtime,
                                                                     HarnessLiveRuntimeReq req);
// Both announce the change with "harness_runs_changed".
wire::CommandResult<HarnessStartRunResp> harness_start_run(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                           HarnessStartRunReq req);
wire::CommandResult<HarnessListRunsResp> harness_list_runs(runtime::AppRuntime& runtime, HarnessListRunsReq req);
wire::CommandResult<HarnessCancelRunResp> harness_cancel_run(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                             HarnessCancelRunReq req);

std::vector<ipc::CommandBinding> harness_commands();

}  // namespace tavrins::app::harness
