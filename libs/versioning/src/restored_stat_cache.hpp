#pragma once
// The stat cache a restore leaves for the tree it restored, so that the next
// save point reads only what changed since.

#include <filesystem>

#include "tavrins/versioning/store.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning::detail {

// Writes the stat cache of the restored tree: every staged file was read
// back into the reference the manifest names, so the snapshot's digest
// manifest (when it lists exactly those files with those sizes) gives each
// file's digest, and its stat is the one it was read back with, or for a
// file linked from the replaced tree the one it has now that the replaced
// tree's name for it is gone (which changed only its change time).
void write_restored_tree_stat_cache(const VersioningStore& store, const std::filesystem::path& target,
                                    const StagedSnapshot& staged);

}  // namespace tavrins::versioning::detail
