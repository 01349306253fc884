/*
 * Answers the interface's harness commands by passing each on to the harness code and wrapping the
 * outcome for the wire. Most handlers first fetch the harness from the application runtime, and a
 * failing step returns its error at once, so later steps can rely on the earlier results. Starting
 * and cancelling a run also emit an event, after the work has succeeded. The handlers keep no
 * state of their own; the table at the end ties them to the names they are called by.
 */
#include "harness/commands.hpp"

#include "harness/claude_auth.hpp"
#include "harness/harness_runtime.hpp"
#include "harness/run_registry.hpp"
#include "harness/run_start.hpp"
#include "runtime/workspace_rows.hpp"

namespace tavrins::app::harness {
namespace {

constexpr std::string_view kRunsChanged = "harness_runs_changed";
constexpr std::string_view kRunsChangedDetail = "Harness run changed";

// Start-up always builds the harness; a runtime without one is a broken
// invariant, reported instead of dereferenced.
wire::CommandResult<harness::HarnessRuntime*> harness_of(runtime::AppRuntime& runtime) {
    if (!runtime.harness) return std::unexpected(wire::IpcErrorDto::internal("harness runtime missing"));
    // The pointer is borrowed: the application runtime stays the owner, so a handler uses it
    // within its own call and does not keep it.
    return runtime.harness.get();
}

}  // namespace

wire::CommandResult<HarnessAuthStatusResp> harness_auth_status(runtime::AppRuntime& runtime, HarnessAuthStatusReq req) {
    auto h = harness_of(runtime);
    if (!h) return std::unexpected(std::move(h.error()));
    // The first star opens the expected, the second follows the pointer inside; both are valid
    // only after the error check above. The environment is asked for on each call, not kept here.
    return harness::probe_claude_auth(**h, harness::auth_environment_from_process(), req);
}

wire::CommandResult<wire::EmptyResp> harness_open_claude_settings(runtime::AppRuntime&) {
    return harness::open_claude_settings(harness::auth_environment_from_process());
}

wire::CommandResult<HarnessLiveRuntimeResp> harness_get_live_runtime(runtime::AppRuntime& runtime) {
    auto h = harness_of(runtime);
    if (!h) return std::unexpected(std::move(h.error()));
    auto enabled = harness::get_live_runtime(**h);
    if (!enabled) return std::unexpected(std::move(enabled.error()));
    return HarnessLiveRuntimeResp{*enabled, wire::UiStateDto::Success};
}

wire::CommandResult<HarnessLiveRuntimeResp> harness_set_live_runtime(runtime::AppRuntime& runtime,
                                                                     HarnessLiveRuntimeReq req) {
    auto h = harness_of(runtime);
    if (!h) return std::unexpected(std::move(h.error()));
    return harness::set_live_runtime(**h, req.enabled);
}

wire::CommandResult<HarnessStartRunResp> harness_start_run(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                           HarnessStartRunReq req) {
    // The workspace row is loaded first, so a start for a row that cannot be loaded ends before
    // the harness is touched.
    auto record = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!record) return std::unexpected(std::move(record.error()));
    auto h = harness_of(runtime);
    if (!h) return std::unexpected(std::move(h.error()));
    const harness::WorkspaceFacts workspace{record->workspace_id, record->display_name, record->managed_path,
                                            record->current_checkpoint_id};
    auto started =
        harness::start_harness_run(**h, runtime.store_root, workspace, req, harness::auth_environment_from_process());
    // A failed start leaves here without an event, so listeners are told only of starts that
    // returned a run.
    if (!started) return started;
    ipc::emit_runtime_event(app, kRunsChanged, started->run.workspace_id, started->run.run_id, kRunsChangedDetail);
    return started;
}

wire::CommandResult<HarnessListRunsResp> harness_list_runs(runtime::AppRuntime& runtime, HarnessListRunsReq req) {
    auto h = harness_of(runtime);
    if (!h) return std::unexpected(std::move(h.error()));
    auto runs = harness::run_registry_lookup(**h, runtime.store_root, req.workspace_id);
    if (!runs) return std::unexpected(std::move(runs.error()));
    // Taken before the list is moved into the response: a braced initialiser runs left to right,
    // so working the state out after the move would look at a moved-from vector.
    const auto state = harness::runs_ui_state(*runs);
    return HarnessListRunsResp{std::move(*runs), state};
}

wire::CommandResult<HarnessCancelRunResp> harness_cancel_run(const ipc::AppHandle& app, runtime::AppRuntime& runtime,
                                                             HarnessCancelRunReq req) {
    auto h = harness_of(runtime);
    if (!h) return std::unexpected(std::move(h.error()));
    auto cancelled = harness::cancel_harness_run(**h, runtime.store_root, req.run_id);
    if (!cancelled) return cancelled;
    ipc::emit_runtime_event(app, kRunsChanged, cancelled->run.workspace_id, cancelled->run.run_id, kRunsChangedDetail);
    return cancelled;
}

// The strings are the names callers use, so changing one breaks them even though the handler still
// compiles.
std::vector<ipc::CommandBinding> harness_commands() {
    return {
        ipc::bind<&harness_auth_status>("harness_auth_status"),
        ipc::bind<&harness_open_claude_settings>("harness_open_claude_settings"),
        ipc::bind<&harness_get_live_runtime>("harness_get_live_runtime"),
        ipc::bind<&harness_set_live_runtime>("harness_set_live_runtime"),
        ipc::bind<&harness_start_run>("harness_start_run"),
        ipc::bind<&harness_list_runs>("harness_list_runs"),
        ipc::bind<&harness_cancel_run>("harness_cancel_run"),
    };
}

}  // namespace tavrins::app::harness
