#pragma once
// What of a tree no snapshot holds: its symbolic links and its ".tavrins"
// entries, which are the program's own and no part of any tree. A restore
// carries them from the tree it replaces into its stage, and a reclaim keeps
// them in the store (keep_unrecorded_entries) for the restore that brings
// the copy back.

#include <expected>
#include <filesystem>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning::detail {

// Carries the unrecorded entries of `target` below `relative` into `stage`,
// each where it stood and as a change of `changes`, unless a restored file
// takes that place; its empty folders too when `empty_folders`.
[[nodiscard]] std::expected<void, VersioningError> carry_unrecorded_entries(platform::DurableChanges& changes,
                                                                            const std::filesystem::path& target,
                                                                            const std::filesystem::path& stage,
                                                                            bool empty_folders,
                                                                            const std::filesystem::path& relative = {});

}  // namespace tavrins::versioning::detail
