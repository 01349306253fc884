// Where the update commands find their state in the runtime.
#include <algorithm>

#include "harness/run_registry.hpp"
#include "ipc/update.hpp"

namespace tavrins::ipc {

std::shared_ptr<self_update::UpdateFlow> update_flow_of(runtime::AppRuntime& runtime) { return runtime.update_flow; }

std::shared_ptr<self_update::InstallHook> install_hook_of(runtime::AppRuntime& runtime) {
    return runtime.install_hook;
}

// A runtime without a harness answers false rather than an error. A failed registry lookup passes
// its own error on, so the caller can tell "nothing is active" from "could not find out". One
// active run is enough for true.
std::expected<bool, wire::IpcErrorDto> runs_active(runtime::AppRuntime& runtime) {
    if (!runtime.harness) return false;
    auto runs = harness::run_registry_lookup(*runtime.harness, runtime.store_root, std::nullopt);
    if (!runs) return std::unexpected(std::move(runs.error()));
    return std::ranges::any_of(*runs, [](const WorkerRunDto& run) { return run.active; });
}

}  // namespace tavrins::ipc
