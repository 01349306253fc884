// The harness commands: start, list and cancel agent runs, and the panel's
// login probe, settings file and live-runtime switch.
#pragma once

#include <vector>

#include "harness/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::ipc {

using harness::HarnessAuthStatusReq;
using harness::HarnessAuthStatusResp;
using harness::HarnessCancelRunReq;
using harness::HarnessCancelRunResp;
using harness::HarnessListRunsReq;
using harness::HarnessListRunsResp;
using harness::HarnessLiveRuntimeReq;
using harness::HarnessLiveRuntimeResp;
using harness::HarnessStartRunReq;
using harness::HarnessStartRunResp;

CommandResult<HarnessAuthStatusResp> harness_auth_status(runtime::AppRuntime& runtime, HarnessAuthStatusReq req);
// Success carries an EmptyResp, so the caller learns that the call worked and nothing more.
CommandResult<wire::EmptyResp> harness_open_claude_settings(runtime::AppRuntime& runtime);
CommandResult<HarnessLiveRuntimeResp> harness_get_live_runtime(runtime::AppRuntime& runtime);
// Replies with the same record as harness_get_live_runtime, so a caller can handle both answers
// alike.
CommandResult<HarnessLiveRuntimeResp> harness_set_live_runtime(runtime::AppRuntime& runtime, HarnessLiveRuntimeReq req);
// Both announce the change with "harness_runs_changed".
CommandResult<HarnessStartRunResp> harness_start_run(const AppHandle& app, runtime::AppRuntime& runtime,
                                                     HarnessStartRunReq req);
// Takes no AppHandle, unlike start and cancel, which need one to emit their event.
CommandResult<HarnessListRunsResp> harness_list_runs(runtime::AppRuntime& runtime, HarnessListRunsReq req);
CommandResult<HarnessCancelRunResp> harness_cancel_run(const AppHandle& app, runtime::AppRuntime& runtime,
                                                       HarnessCancelRunReq req);

// Each binding must match the catalogue in name and parameter shape, or CommandRegistry::assemble
// refuses the whole table. A catalogue command that no area binds makes CommandRegistry::build
// abort the process.
std::vector<CommandBinding> harness_commands();

}  // namespace tavrins::ipc
