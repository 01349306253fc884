#pragma once
// The plan of placing a snapshot at a target, which both a copy out of the
// store and a restore's stage start from: each file paired with what the
// digest manifest records of it, and every folder made at the target.

#include <expected>
#include <filesystem>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning::detail {

// The plan of placing the snapshot at `snapshot` at `target`, with its
// folders made there. Each file is matched with what `manifest` records of
// it: both are in path order, so one merge pairs them.
[[nodiscard]] std::expected<SnapshotPlan, VersioningError> plan_snapshot_out(platform::DurableChanges& changes,
                                                                             const std::filesystem::path& snapshot,
                                                                             const std::filesystem::path& target,
                                                                             const DigestManifest* manifest);

// The copy that places planned `file` of `snapshot` at `target`.
[[nodiscard]] CopyJob copy_job(const std::filesystem::path& snapshot, const std::filesystem::path& target,
                               const PlannedFile& file);

}  // namespace tavrins::versioning::detail
