/*
 * Copies a stored snapshot to a target folder by planning it first and then placing its files on a
 * pool. The plan makes the folders and pairs each file with its manifest entry; each pool task
 * then places one file by its index. The plain copy is the reusing one with no reuse callback.
 */
#include "tree_copy.hpp"

#include <optional>

#include "snapshot_plan.hpp"
#include "tavrins/versioning/file_tree.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;

std::expected<void, VersioningError> copy_snapshot_out(const VersioningStore& store, std::string_view file_tree_ref,
                                                       const fs::path& target) {
    return copy_snapshot_out_reusing(store, file_tree_ref, target, nullptr);
}

namespace {

std::expected<void, VersioningError> place(platform::DurableChanges& changes, const fs::path& snapshot,
                                           const fs::path& target, const SnapshotPlan& plan, std::size_t i,
                                           const ReuseFile& reuse) {
    const PlannedFile& file = plan.files[i];
    // The callback is asked only about files the manifest records; when it returns false, the file
    // is copied instead.
    if (reuse && file.recorded && reuse(i, file, target / file.relative)) return {};
    return copy_with_mode(changes, copy_job(snapshot, target, file));
}

}  // namespace

std::expected<void, VersioningError> detail::copy_snapshot_out_reusing(const VersioningStore& store,
                                                                       std::string_view file_tree_ref,
                                                                       const fs::path& target, const ReuseFile& reuse) {
    const fs::path snapshot = layout_of(store).file_trees / file_tree_ref;
    // With no manifest every file is unrecorded, so `reuse` is never asked and a file stored as
    // 0444 is planned as 0644.
    const std::optional<DigestManifest> manifest = read_digest_manifest(store, file_tree_ref);
    // A copy out of the store: its callers flush nothing of it.
    platform::DurableChanges changes(platform::Flushing::None);
    // This must succeed before the pool starts: tasks make no folders themselves.
    auto plan = plan_snapshot_out(changes, snapshot, target, manifest ? &*manifest : nullptr);
    if (!plan) return std::unexpected(plan.error());
    return run_on_pool(plan->files.size(),
                       [&](std::size_t i) { return place(changes, snapshot, target, *plan, i, reuse); });
}

}  // namespace tavrins::versioning
