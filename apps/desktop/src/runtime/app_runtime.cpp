#include "runtime/app_runtime.hpp"

#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/store/workspace_store.hpp"
#include "tavrins/tabular/runtime.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::runtime {

AppRuntime::AppRuntime() = default;

AppRuntime::~AppRuntime() = default;

wire::CommandResult<std::shared_ptr<AppRuntime>> initialize_app_runtime(const std::filesystem::path& store_root) {
    auto store = store::open_workspace_store(store_root);
    if (!store) return std::unexpected(into_start_up_error(store.error()));
    // The store root's own versioning folders exist from the first start;
    // nothing keeps the opened store, as every command opens its
    // workspace's store where that workspace lies.
    if (auto versioning = versioning::open_versioning_store(store->store_root); !versioning) {
        return std::unexpected(into_start_up_error(versioning.error()));
    }
    auto runtime = std::make_shared<AppRuntime>();
    runtime->store_root = std::move(store->store_root);
    runtime->store_database = std::move(store->database);
    // Start-up creates no grid: the map fills as workspaces ask for theirs.
    **runtime->tabular_runtime.lock() = std::make_shared<tabular::TabularRuntime>();
    return runtime;
}

}  // namespace tavrins::runtime
