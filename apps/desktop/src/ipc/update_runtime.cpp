// Stand-in until AppRuntime carries `update_flow` and `install_hook` and the
// harness run registry exists: the two objects are kept beside each runtime,
// created on first use, and no harness run can be active yet. When those
// members land, these three functions read them instead and this table goes.
#include <map>
#include <mutex>

#include "ipc/update.hpp"

namespace tavrins::ipc {

namespace {

struct UpdateMembers {
    std::shared_ptr<self_update::UpdateFlow> flow = std::make_shared<self_update::UpdateFlow>();
    std::shared_ptr<self_update::InstallHook> hook = std::make_shared<self_update::InstallHook>();
};

UpdateMembers members_of(runtime::AppRuntime& runtime) {
    static std::mutex mutex;
    static std::map<std::weak_ptr<runtime::AppRuntime>, UpdateMembers, std::owner_less<>> table;
    std::lock_guard lock(mutex);
    std::erase_if(table, [](const auto& entry) { return entry.first.expired(); });
    return table[runtime.weak_from_this()];
}

}  // namespace

std::shared_ptr<self_update::UpdateFlow> update_flow_of(runtime::AppRuntime& runtime) {
    return members_of(runtime).flow;
}

std::shared_ptr<self_update::InstallHook> install_hook_of(runtime::AppRuntime& runtime) {
    return members_of(runtime).hook;
}

std::expected<bool, wire::IpcErrorDto> runs_active(runtime::AppRuntime&) { return false; }

}  // namespace tavrins::ipc
