#pragma once
// The fixed folders of a store's restores and reclaims, in its versioning
// root, and the moves and removals every step of a restore makes of them.
// What a crash leaves under them is finished at the next start
// (sweep_interrupted_restores: a backup whose target is missing moved back,
// the rest handed to the removal) or by the next restore; the program's
// recovery table lists them with every other such mark.

#include <expected>
#include <filesystem>
#include <string_view>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning::detail {

[[nodiscard]] std::filesystem::path stage_path(const VersioningStore& store);
[[nodiscard]] std::filesystem::path backup_path(const VersioningStore& store);
[[nodiscard]] std::filesystem::path kept_path(const VersioningStore& store);
[[nodiscard]] std::filesystem::path kept_draft_path(const VersioningStore& store);

// Whether `path` leads to something, through a link too.
[[nodiscard]] bool path_exists(const std::filesystem::path& path);
// Whether anything, a link included, stands at `path` itself.
[[nodiscard]] bool name_is_taken(const std::filesystem::path& path);

// Removes what stands at `path`, never into a folder mounted below it: the
// fixed folders hold trees that were the managed copy, and whatever a user
// mounted in there is not the store's to remove.
[[nodiscard]] std::expected<void, VersioningError> remove_if_present(const std::filesystem::path& path);

// Renames as part of `changes`'s step, naming both paths when it fails.
[[nodiscard]] std::expected<void, VersioningError> rename_naming_both(platform::DurableChanges& changes,
                                                                      const std::filesystem::path& from,
                                                                      const std::filesystem::path& to);
// One rename that is on the disk when it returns.
[[nodiscard]] std::expected<void, VersioningError> move_durably(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);

// Removes a folder once the restore is done (or has failed for another
// reason): one that will not go away only costs space, and the next restore
// or start clears it, so the failure is only told.
void remove_left_over(const std::filesystem::path& folder, std::string_view checkpoint_id);

}  // namespace tavrins::versioning::detail
