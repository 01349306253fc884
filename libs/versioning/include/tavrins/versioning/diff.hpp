// Comparing two checkpoints of one store by their snapshots, path by path.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

// One path whose content differs between the two sides, with the head of
// each side as text (empty for an absent or empty file).
struct CheckpointDiffEntry {
    std::string path;  // "/" between components
    std::string old_text;
    std::string new_text;
    bool old_exists = false;
    bool new_exists = false;

    bool operator==(const CheckpointDiffEntry&) const = default;
};

// What a snapshot holds at `path`, following links: a regular file is
// present with its size; anything else, or nothing, is absent. `bytes` stays
// empty (read_file_head fills it).
[[nodiscard]] std::expected<SnapshotFileProbe, VersioningError> probe_snapshot_file(const std::filesystem::path& path);

// The changed paths between the checkpoints `old_id` and `new_id`, in path
// order. Checkpoints with the same tree reference differ in nothing and are
// not listed at all; otherwise sizes are compared before bytes, and only the
// first 64 KiB of a changed file is read.
[[nodiscard]] std::expected<std::vector<CheckpointDiffEntry>, VersioningError> diff_checkpoints(
    const VersioningStore& store, std::string_view old_id, std::string_view new_id);

}  // namespace tavrins::versioning
