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
#include "tavrins/versioning/tree_removal.hpp"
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
// The snapshot is staged in `restore-stage` and proven against the
// manifest's reference before the target is touched. A staged file equal to
// a file of the target that the store's stat cache vouches for is a hard link
// to that file; every other file is copied out of the store (never linked
// out of it). Symbolic links, empty folders and ".tavrins" entries of the
// target, which no snapshot records, stay where they were, unless a restored
// file takes their place (or a place above them). The stage and the target
// are then exchanged in one step, so that a crash leaves one tree or the
// other in place, and the old tree is removed; where the file system cannot
// exchange, the target moves to `restore-backup` and the stage to the
// target, and the old tree is moved back if the second move fails. Leftovers
// of an interrupted earlier restore are cleared first, and an old tree that
// such a restore left only in the backup is moved back before anything is
// removed. The replaced tree goes to `removal` under a name of its own, once
// it shares no file with the restored one, and the stat cache then vouches
// for the restored files, so the next checkpoint need not read them. Returns
// the checkpoint's manifest.
[[nodiscard]] std::expected<CheckpointManifest, VersioningError> stage_restore(const VersioningStore& store,
                                                                               std::string_view checkpoint_id,
                                                                               const std::filesystem::path& target,
                                                                               TreeRemoval& removal);

}  // namespace tavrins::versioning
