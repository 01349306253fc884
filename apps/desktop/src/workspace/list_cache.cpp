#include "workspace/list_cache.hpp"

#include <system_error>
#include <utility>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "tavrins/wire/codec.hpp"
#include "workspace/listed_row.hpp"

namespace tavrins::app::workspace {

namespace {

namespace fs = std::filesystem;

// Bound on the folders vouched for; past it nothing more is kept, which
// only costs the work the cache saves.
constexpr std::size_t kMaxVouchedFolders = 4096;

std::shared_ptr<WorkspaceListCache> cache_of(runtime::AppRuntime& runtime) {
    auto cache = runtime.workspace_list_cache.with([](std::shared_ptr<WorkspaceListCache>& held) {
        if (!held) held = std::make_shared<WorkspaceListCache>();
        return held;
    });
    // A poisoned member keeps nothing: every list is then built afresh.
    return cache ? *cache : nullptr;
}

}  // namespace

WorkspaceListCache::Basis WorkspaceListCache::basis(const store::Database& database) {
    const auto writes = database.write_generation();
    std::lock_guard lock(mutex_);
    return Basis{writes, watch_.epoch()};
}

std::optional<WorkspaceListCache::Basis> WorkspaceListCache::basis_if_free(const store::Database& database) {
    const auto writes = database.write_generation();
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return std::nullopt;
    return Basis{writes, watch_.epoch()};
}

std::shared_ptr<const WorkspaceListCache::Kept> WorkspaceListCache::kept_on(const Basis& basis) const {
    std::lock_guard lock(kept_mutex_);
    return kept_ && kept_->basis == basis ? kept_ : nullptr;
}

void WorkspaceListCache::keep(const Basis& basis, const fs::path& store_root, const std::vector<fs::path>& managed,
                              WorkspaceListResp answer) {
    {
        std::lock_guard lock(mutex_);
        if (watch_.epoch() != basis.ways) return;  // something changed while the rows were checked
        if (vouched_epoch_ != basis.ways) {
            root_.reset();
            root_folder_.reset();
            folders_.clear();
            vouched_epoch_ = basis.ways;
        }
        if (!managed.empty() && !watch_root(store_root)) return;
        for (const auto& folder : managed) {
            if (!vouch_for(folder)) return;
        }
        // A change reported while the ways were being watched may have come
        // before its watch: then nothing built on this epoch holds.
        if (watch_.epoch() != basis.ways) return;
    }
    auto json = std::make_shared<const std::string>(wire::to_compact_json(wire::to_value(answer)));
    auto kept = std::make_shared<const Kept>(Kept{basis, std::move(answer), std::move(json)});
    std::lock_guard lock(kept_mutex_);
    kept_ = std::move(kept);
}

bool WorkspaceListCache::watch_root(const fs::path& store_root) {
    if (root_) return *root_ == store_root;
    // The way is watched first and the root resolved after, so a change in
    // between is either seen by the resolution or reported.
    if (!watch_.watch_way(store_root)) return false;
    std::error_code ec;
    if (fs::canonical(store_root, ec) != store_root || ec) return false;
    platform::Fd folder = platform::open_to_read(store_root, platform::Reading::PlaceOnly | platform::Reading::Folder);
    if (!folder) return false;
    root_ = store_root;
    root_folder_ = std::move(folder);
    return true;
}

bool WorkspaceListCache::vouch_for(const fs::path& managed) {
    const std::string text = managed.string();
    if (folders_.contains(text)) return true;
    if (folders_.size() >= kMaxVouchedFolders) return false;
    const auto steps = platform::steps_below(managed, *root_);
    if (!steps || steps->empty()) return false;
    // Every folder from the root down to the managed folder's parent,
    // watched for the entry the way takes through it.
    fs::path at = *root_;
    std::string below;
    for (const auto& step : *steps) {
        if (!watch_.watch_entry(at, step)) return false;
        at /= step;
        if (!below.empty()) below.push_back('/');
        below += step;
    }
    // Checked now that the way is watched, and more strictly than the list
    // needs: no link anywhere and no other file system on the way, so that
    // the watches see every change that could alter the answer.
    const platform::Fd opened = platform::open_beneath_to_read(
        root_folder_.get(), below, platform::Reading::PlaceOnly | platform::Reading::Folder,
        platform::Beneath::NoLinks | platform::Beneath::SameMount);
    if (!opened) return false;
    folders_.insert(text);
    return true;
}

wire::CommandResult<WorkspaceListResp> list_workspaces(runtime::AppRuntime& runtime) {
    const auto cache = cache_of(runtime);
    std::optional<WorkspaceListCache::Basis> basis;
    if (cache) {
        basis = cache->basis(runtime.store_database);
        if (auto kept = cache->kept_on(*basis)) return kept->answer;
    }
    auto rows = store::list_workspace_rows(runtime.store_database, runtime.store_root);
    if (!rows) return std::unexpected(runtime::into_ipc_error(rows.error()));
    WorkspaceListResp out;
    out.workspaces.reserve(rows->size());
    std::vector<fs::path> managed;
    managed.reserve(rows->size());
    // A row read again was changing while the list ran: the list is not kept.
    bool read_again = false;
    for (auto& row : *rows) {
        auto record = std::move(row.record);
        if (!record) {
            auto again = recheck_listed_row(runtime, row.workspace_id, record.error());
            if (!again) return std::unexpected(std::move(again.error()));
            read_again = true;
            if (!*again) continue;
            record = std::move(**again);
        }
        managed.push_back(record->managed_path);
        out.workspaces.push_back(workspace_record_to_dto(std::move(*record)));
    }
    if (cache && !read_again) cache->keep(*basis, runtime.store_root, managed, out);
    return out;
}

std::shared_ptr<const std::string> kept_workspace_list(runtime::AppRuntime& runtime) {
    const auto cache = cache_of(runtime);
    if (!cache) return nullptr;
    const auto basis = cache->basis_if_free(runtime.store_database);
    if (!basis) return nullptr;
    const auto kept = cache->kept_on(*basis);
    return kept ? kept->json : nullptr;
}

}  // namespace tavrins::app::workspace
