/*
 * Passes the two update commands on to the self_update bodies, handing them the runtime's flow,
 * its install hook and a way to ask whether runs are active.
 */
#include "ipc/update.hpp"

namespace tavrins::ipc {

namespace {

self_update::RunActivity run_activity_of(runtime::AppRuntime& runtime) {
    // Asks anew at each call and holds only a reference, so the runtime must outlive the returned
    // function.
    return [&runtime] { return runs_active(runtime); };
}

}  // namespace

CommandResult<UpdateStatusResp> update_status(runtime::AppRuntime& runtime) {
    return self_update::update_status_body(*update_flow_of(runtime), *install_hook_of(runtime), run_activity_of(runtime));
}

CommandResult<UpdateIntentResp> update_submit_intent(runtime::AppRuntime& runtime, UpdateIntentReq req) {
    return self_update::update_submit_intent_body(*update_flow_of(runtime), *install_hook_of(runtime),
                                                  run_activity_of(runtime), req);
}

std::vector<CommandBinding> update_commands() {
    return {bind<&update_status>("update_status"), bind<&update_submit_intent>("update_submit_intent")};
}

}  // namespace tavrins::ipc
