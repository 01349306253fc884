#include "unrecorded_entries.hpp"

#include <sys/stat.h>

#include <system_error>

#include "durable_writes.hpp"
#include "restore_folders.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/write_lock.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the shared tree copies and the restore's folders

namespace detail {
namespace {

// Makes a symbolic link at `to` that points where the one at `from` does.
std::expected<void, VersioningError> recreate_symlink(platform::DurableChanges& changes, const fs::path& from,
                                                      const fs::path& to) {
    std::error_code ec;
    const fs::path points_to = fs::read_symlink(from, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, from));
    return as_versioning_error(changes.symlink(points_to, to));
}

// Recreates the entry `from` at `to` with everything below it: folders with
// their modes, files as links (copies where a link fails), symbolic links as
// links; anything else is left out.
std::expected<void, VersioningError> recreate_entry(platform::DurableChanges& changes, const fs::path& from,
                                                    const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(from));
    if (S_ISREG(st.st_mode)) {
        if (changes.link(from, to)) return {};
        return copy_with_mode(changes, {from, to, static_cast<mode_t>(st.st_mode & 07777)});
    }
    if (S_ISLNK(st.st_mode)) return recreate_symlink(changes, from, to);
    if (!S_ISDIR(st.st_mode)) return {};
    if (auto made = as_versioning_error(changes.make_folder(to, 0700)); !made) return made;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, from));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec, from));
        if (auto inner = recreate_entry(changes, it->path(), to / it->path().filename()); !inner) return inner;
    }
    if (ec) return std::unexpected(VersioningError::io(ec, from));
    return as_versioning_error(changes.set_mode(to, st.st_mode & 07777));
}

// Makes `stage`/`relative` a folder unless something that is no folder
// stands there or above it; missing folders get the modes of the target's.
// False when a restored file stands in the way.
std::expected<bool, VersioningError> make_folder_unless_taken(platform::DurableChanges& changes, const fs::path& target,
                                                              const fs::path& stage, const fs::path& relative) {
    fs::path walked;
    for (const fs::path& component : relative) {
        walked /= component;
        const fs::path at = stage / walked;
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        struct stat original {};
        const mode_t mode = ::lstat((target / walked).c_str(), &original) == 0 ? original.st_mode & 07777 : 0755;
        if (auto made = as_versioning_error(changes.make_folder(at, mode)); !made) return std::unexpected(made.error());
        if (auto set = as_versioning_error(changes.set_mode(at, mode)); !set) return std::unexpected(set.error());
    }
    return true;
}

// Whether `entry` may be carried into the stage: nothing stands there yet,
// and the folder it goes in is one (made, where it was missing).
std::expected<bool, VersioningError> free_in_stage(platform::DurableChanges& changes, const fs::path& target,
                                                   const fs::path& stage, const fs::path& entry) {
    struct stat st {};
    if (::lstat((stage / entry).c_str(), &st) == 0) return false;
    return make_folder_unless_taken(changes, target, stage, entry.parent_path());
}

}  // namespace

// No snapshot holds symbolic links, so those of the tree being replaced
// would vanish with it, and so would its ".tavrins" entries, which are the
// program's own and no part of any tree. They are carried into the stage,
// each where it stood, unless a restored file takes that place. Its empty
// folders are carried too only for a snapshot that records no folders (one
// written before snapshots did), which may have been taken for trees whose
// empty folders differed; a snapshot that records them brings its own.
std::expected<void, VersioningError> carry_unrecorded_entries(platform::DurableChanges& changes, const fs::path& target,
                                                              const fs::path& stage, bool empty_folders,
                                                              const fs::path& relative) {
    std::error_code ec;
    fs::directory_iterator it(target / relative, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, target / relative));
    bool empty = true;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec, target / relative));
        empty = false;
        const fs::path name = it->path().filename();
        const fs::path entry = relative / name;
        if (store::is_records_entry_name(name.native())) {
            auto free = free_in_stage(changes, target, stage, entry);
            if (!free) return std::unexpected(free.error());
            if (!*free) continue;
            if (auto carried = recreate_entry(changes, target / entry, stage / entry); !carried) return carried;
            continue;
        }
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(VersioningError::io(ec, target / entry));
        if (fs::is_directory(status)) {
            if (auto inner = carry_unrecorded_entries(changes, target, stage, empty_folders, entry); !inner)
                return inner;
            continue;
        }
        if (!fs::is_symlink(status)) continue;
        auto free = free_in_stage(changes, target, stage, entry);
        if (!free) return std::unexpected(free.error());
        if (!*free) continue;
        if (auto carried = recreate_symlink(changes, target / entry, stage / entry); !carried) return carried;
    }
    if (ec) return std::unexpected(VersioningError::io(ec, target / relative));
    if (empty && empty_folders && !relative.empty()) {
        if (auto made = make_folder_unless_taken(changes, target, stage, relative); !made) {
            return std::unexpected(made.error());
        }
    }
    return {};
}

}  // namespace detail

std::expected<void, VersioningError> keep_unrecorded_entries(const VersioningStore& store, const fs::path& tree) {
    const StoreWriteLock lock = lock_store_writes(store);
    const fs::path kept = kept_path(store);
    const fs::path draft = kept_draft_path(store);
    // Made whole under the draft's name and only then renamed into place, so
    // that a kept folder is never a part of what the copy held; both steps
    // are on the disk before the reclaim goes on to remove the copy.
    if (auto cleared = remove_if_present(draft); !cleared) return cleared;
    platform::DurableChanges changes;
    if (auto made = as_versioning_error(changes.make_folder(draft, 0700)); !made) return made;
    auto carried = carry_unrecorded_entries(changes, tree, draft, true);
    if (carried) carried = end_step(changes);
    if (!carried) {
        (void)remove_if_present(draft);
        return carried;
    }
    // What an earlier reclaim that did not finish kept is older than the copy.
    if (auto cleared = remove_if_present(kept); !cleared) {
        (void)remove_if_present(draft);
        return cleared;
    }
    std::error_code ec;
    if (fs::is_empty(draft, ec) && !ec) return remove_if_present(draft);
    if (auto placed = rename_naming_both(changes, draft, kept); !placed) return placed;
    return end_step(changes);
}

}  // namespace tavrins::versioning
