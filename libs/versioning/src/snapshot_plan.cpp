#include "snapshot_plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "durable_writes.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

namespace {

// Makes `folders` (below `target`, in path order) a depth at a time, as
// make_listed_folders does.
std::expected<void, VersioningError> make_folders_by_depth(platform::DurableChanges& changes, const fs::path& target,
                                                           const std::vector<std::string>& folders) {
    const auto depth = [](const std::string& folder) { return std::count(folder.begin(), folder.end(), '/'); };
    std::vector<const std::string*> by_depth;
    by_depth.reserve(folders.size());
    for (const std::string& folder : folders) by_depth.push_back(&folder);
    // Stable: a depth's folders stay in path order, so one parent's stay together.
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [&](const std::string* a, const std::string* b) { return depth(*a) < depth(*b); });
    LevelListing levels;
    levels.folders.reserve(by_depth.size());
    for (std::size_t i = 0; i < by_depth.size(); ++i) {
        if (i > 0 && depth(*by_depth[i]) != depth(*by_depth[i - 1])) levels.level_ends.push_back(i);
        levels.folders.emplace_back(*by_depth[i]);
    }
    if (!by_depth.empty()) levels.level_ends.push_back(by_depth.size());
    return make_listed_folders(changes, target, levels);
}

}  // namespace

std::expected<SnapshotPlan, VersioningError> plan_snapshot_out(platform::DurableChanges& changes,
                                                               const fs::path& snapshot, const fs::path& target,
                                                               const DigestManifest* manifest) {
    // A snapshot is listed as any tree is: ".tavrins" entries and links are
    // no part of it.
    auto scanned = scan_tree(snapshot);
    if (!scanned) return std::unexpected(scanned.error());
    if (auto made = changes.make_folders(target); !made) return std::unexpected(disk_error(made.error()));
    SnapshotPlan plan;
    plan.folders.reserve(scanned->folders.size());
    for (ScannedFolder& folder : scanned->folders) plan.folders.push_back(std::move(folder.relative));
    if (auto made = make_folders_by_depth(changes, target, plan.folders); !made) return std::unexpected(made.error());
    plan.files.reserve(scanned->files.size());
    std::optional<DigestManifest::Reader> entries;
    if (manifest != nullptr) entries = manifest->entries();
    DigestManifest::Entry entry;
    bool have_entry = entries && entries->next(entry);
    std::size_t recorded = 0;
    for (ScannedFile& file : scanned->files) {
        while (have_entry && scanned_path_less(entry.relative, file.relative)) have_entry = entries->next(entry);
        if (have_entry && entry.relative == file.relative) {
            plan.files.push_back({entry.relative, entry.mode & 07777, true, entry.size, entry.digest});
            ++recorded;
            continue;
        }
        // A file the manifest does not know (or a snapshot without one) is
        // only ever copied, writable by its owner.
        const std::string& name = plan.unrecorded_names.emplace_back(std::move(file.relative));
        plan.files.push_back({name, (file.stat.mode & 0777) | S_IWUSR, false, 0, {}});
    }
    plan.manifest_exact = manifest != nullptr && recorded == plan.files.size() && recorded == manifest->size();
    return plan;
}

CopyJob copy_job(const fs::path& snapshot, const fs::path& target, const PlannedFile& file) {
    return {snapshot / file.relative, target / file.relative, static_cast<mode_t>(file.mode)};
}

}  // namespace detail

}  // namespace tavrins::versioning
