// Turning what a user asks for into a checkpoint, and putting a checkpoint's
// tree back in place of a folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/workspace_context.hpp"

namespace tavrins::versioning {

// After trimming: "current" and "initial" name the workspace's checkpoints,
// "checkpoint:<id>" names <id> exactly, a readable save point's name names
// its checkpoint, and any other text is taken as a checkpoint id unchecked.
// An empty text is refused (`BlankCheckpointRef`).
[[nodiscard]] std::expected<std::string, VersioningRefusal> resolve_checkpoint_ref(
    const VersioningStore& store, const WorkspaceCheckpointContext& workspace, std::string_view reference);

// Replaces the tree at `target` by the tree of the checkpoint.
//
// The snapshot is copied to `restore-stage` and proven against the
// manifest's reference before the target is touched; then the target moves
// to `restore-backup`, the stage moves to the target, and the backup is
// removed. Symbolic links and empty folders of the target, which no
// snapshot records, stay where they were, unless a restored file takes their
// place (or a place above them). If the second move fails the old tree is moved back. Leftovers of
// an interrupted earlier restore are cleared first, and an old tree that such
// a restore left only in the backup is moved back before anything is
// removed. Returns the checkpoint's manifest.
[[nodiscard]] std::expected<CheckpointManifest, VersioningError> stage_restore(const VersioningStore& store,
                                                                               std::string_view checkpoint_id,
                                                                               const std::filesystem::path& target);

}  // namespace tavrins::versioning
