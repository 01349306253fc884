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
// out of it). The folders are the checkpoint's, empty ones included: a
// folder its tree did not have goes. Symbolic links and ".tavrins" entries
// of the target, which no snapshot holds, stay where they were (with the
// folders above them), unless a restored file takes their place (or a place
// above them). A snapshot that records no folders (written before snapshots
// did, or whose digest manifest is gone) gives its own folders and keeps the
// target's empty ones too, as it may stand for trees whose empty folders
// differed. The stage and the target
// are then exchanged in one step, so that a crash leaves one tree or the
// other in place, and the old tree is removed; where the file system cannot
// exchange, the target moves to `restore-backup` and the stage to the
// target, and the old tree is moved back if the second move fails. Leftovers
// of an interrupted earlier restore are cleared first, and an old tree that
// such a restore left only in the backup is moved back before anything is
// removed. The replaced tree goes to `removal` under a name of its own, once
// it shares no file with the restored one, and the stat cache then vouches
// for the restored files, so the next checkpoint need not read them. A stage
// whose making failed is removed. Where the target is missing, the entries
// that keep_unrecorded_entries kept stand in for the target's; once the
// restore is done, nothing stays kept. Returns the checkpoint's manifest.
[[nodiscard]] std::expected<CheckpointManifest, VersioningError> restore_checkpoint(const VersioningStore& store,
                                                                                    std::string_view checkpoint_id,
                                                                                    const std::filesystem::path& target,
                                                                                    TreeRemoval& removal);

// Keeps in the store what of `tree` no snapshot holds (its symbolic links
// and ".tavrins" entries, files as hard links) and its empty folders, in
// place of anything kept before, for a tree that is about to go and that
// only a restore will bring back: the managed copy a reclaim removes. Which
// snapshot that restore brings is not known yet, so every empty folder is
// kept; the restore takes them only for a snapshot that records no folders.
[[nodiscard]] std::expected<void, VersioningError> keep_unrecorded_entries(const VersioningStore& store,
                                                                           const std::filesystem::path& tree);

// Finishes what a killed restore or keep left in `store`: a backup where
// `target` (the store's managed copy) is missing is moved back to it; then a
// stage, a backup beside a whole target and a half-made keep go to
// `removal`. Only for a start, before anything restores into the store.
void sweep_interrupted_restores(const VersioningStore& store, const std::filesystem::path& target,
                                TreeRemoval& removal);

}  // namespace tavrins::versioning
