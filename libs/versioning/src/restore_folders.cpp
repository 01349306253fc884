/*
 * Derives the paths of a restore's fixed folders from the store's versioning root and wraps the
 * platform's durable changes so that failures come back as VersioningError. Renames share one
 * helper, which runs either inside a step the caller ends or as a whole step of its own. Removals
 * are made without flushing.
 */
#include "restore_folders.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

fs::path stage_path(const VersioningStore& store) { return store.versioning_root / store::kRestoreStageName; }
fs::path backup_path(const VersioningStore& store) { return store.versioning_root / store::kRestoreBackupName; }
fs::path kept_path(const VersioningStore& store) { return store.versioning_root / store::kReclaimKeptName; }
fs::path kept_draft_path(const VersioningStore& store) { return store.versioning_root / store::kReclaimKeptDraftName; }

// A link whose target is gone reads as absent here, and so does a path that stat fails on for
// another reason, such as a folder that may not be searched.
bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Because lstat does not follow links, a dangling link counts as taken, though path_exists says
// false for it.
bool name_is_taken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::expected<void, VersioningError> remove_if_present(const fs::path& path) {
    // What a restore leaves behind is swept again should a cut come first.
    platform::DurableChanges scratch(platform::Flushing::None);
    if (auto removed = scratch.remove_tree(path); !removed) return std::unexpected(disk_error(removed.error()));
    return {};
}

std::expected<void, VersioningError> rename_naming_both(platform::DurableChanges& changes, const fs::path& from,
                                                        const fs::path& to) {
    if (auto moved = changes.rename(from, to); !moved) {
        return std::unexpected(
            VersioningError::io(moved.error().code, from, fmt::format("to {}", store::shown_path(to))));
    }
    return {};
}

std::expected<void, VersioningError> move_durably(const fs::path& from, const fs::path& to) {
    platform::DurableChanges changes;
    if (auto moved = rename_naming_both(changes, from, to); !moved) return moved;
    // An error from here comes after the rename was made, so a caller that gets one cannot assume
    // the folder still stands at `from`.
    return end_step(changes);
}

void remove_left_over(const fs::path& folder, std::string_view checkpoint_id) {
    if (auto removed = remove_if_present(folder); !removed) {
        platform::log_line("tavrins: restoring checkpoint {}: could not remove {}: {}", checkpoint_id, folder.string(),
                           removed.error().message());
    }
}

}  // namespace tavrins::versioning::detail
