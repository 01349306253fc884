#include "harness/run_saves.hpp"

#include <string>
#include <vector>

#include "harness/harness_runtime.hpp"
#include "harness/run_registry.hpp"
#include "tavrins/platform/log_line.hpp"

namespace tavrins::app::harness {
namespace {

// Refreshes one run, which saves its record when it changed; a refresh that
// fails says so on standard error, as a listing does.
void refresh(HarnessRuntime& runtime, const std::filesystem::path& store_root, const std::string& run_id) {
    if (auto run = resolve_live_runtime(runtime, store_root, run_id); !run) {
        platform::log_line("harness run refresh failed for {}: {}", run_id, run.error().debug_form());
    }
}

}  // namespace

adapters::RunEnded RunSaves::on_run_ended(bool live) {
    return [saves = shared_from_this(), live](const adapters::RunId& run) { saves->run_ended(live, run); };
}

void RunSaves::run_ended(bool live, const adapters::RunId& controller_run) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !store_root_) return;
        ++saving_;
    }
    struct Done {
        RunSaves& saves;
        ~Done() {
            std::lock_guard lock(saves.mutex_);
            --saves.saving_;
            saves.idle_.notify_all();
        }
    } done{*this};
    // The desktop's id of the run. One not registered yet is saved by the
    // start's own refresh, right after its registration.
    auto run_id = runtime_.run_registry.with([&](auto& runs) -> std::optional<std::string> {
        for (const auto& [id, entry] : runs) {
            if (entry.live_runtime == live && entry.controller_run_id == controller_run.value) return id;
        }
        return std::nullopt;
    });
    if (run_id && *run_id) refresh(runtime_, *store_root_, **run_id);
}

void RunSaves::close() {
    {
        std::unique_lock lock(mutex_);
        closed_ = true;
        idle_.wait(lock, [this] { return saving_ == 0; });
    }
    if (!store_root_) return;
    auto ids = runtime_.run_registry.with([](auto& runs) {
        std::vector<std::string> out;
        for (const auto& [id, entry] : runs) out.push_back(id);
        return out;
    });
    if (!ids) return;
    for (const auto& id : *ids) refresh(runtime_, *store_root_, id);
}

}  // namespace tavrins::app::harness
