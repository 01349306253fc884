#include "runtime/app_runtime.hpp"

#include <fmt/format.h>

#include "harness/harness_runtime.hpp"
#include "run_store/run_records.hpp"
#include "tavrins/store/workspace_store.hpp"
#include "self_update/flow.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::runtime {

// The flow starts from the built-in offline preview until self-update is set
// up and retires it.
AppRuntime::AppRuntime()
    : update_flow(std::make_shared<self_update::UpdateFlow>()),
      install_hook(std::make_shared<self_update::InstallHook>()) {}

AppRuntime::~AppRuntime() = default;

std::expected<std::shared_ptr<AppRuntime>, wire::IpcErrorDto> initialize_app_runtime(
    const std::filesystem::path& store_root) {
    auto store = store::open_workspace_store(store_root);
    if (!store) return std::unexpected(wire::IpcErrorDto::internal(store.error().text()));
    auto versioning = versioning::open_versioning_store(store->store_root);
    if (!versioning) {
        return std::unexpected(wire::IpcErrorDto::internal(fmt::format("versioning init: {}", versioning.error().message())));
    }
    auto runtime = std::make_shared<AppRuntime>();
    runtime->store_root = std::move(store->store_root);
    runtime->store_pool = std::move(store->pool);
    runtime->versioning = std::make_shared<versioning::VersioningStore>(std::move(*versioning));
    runtime->harness = harness::build_harness_config(harness::claude_code_controllers());
    // Nothing else holds the harness yet, so restoring cannot meet a poisoned lock.
    (void)harness::restore_runs(*runtime->harness, run_store::load_run_records(runtime->store_root));
    return runtime;
}

}  // namespace tavrins::runtime
