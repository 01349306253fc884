// A folder that its maker holds locked for as long as it works in it, so
// that anyone who later finds the folder can tell a live maker from a dead
// one: the lock (flock on the folder itself) is let go by the system when
// its holder dies, a crash or SIGKILL included.
//
// The folder is made under a private draft name, locked, and only then
// given its public name by a rename that never replaces anything. So a
// folder under its public name is never unlocked while its maker lives, and
// finding its lock free proves the maker gone.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/mount_place.hpp"

namespace tavrins::platform {

class DurableChanges;

// What the names of locked folders begin with: a draft's while it is made,
// and a set-aside folder's while it goes. No public name begins with either.
// The caller's layout of folders gives them (the data folder's is
// store::kFolderPrefixes); they name constants, which outlive every folder.
struct FolderPrefixes {
    std::string_view draft;
    std::string_view set_aside;
};

class LockedFolder {
public:
    // A new empty draft folder in `parent` (which must exist), made with
    // `mode` under a name beginning with `prefixes.draft`, and locked.
    // Dropped, it is set aside under `prefixes.set_aside`.
    [[nodiscard]] static std::expected<LockedFolder, std::error_code> draft(const std::filesystem::path& parent,
                                                                            mode_t mode, FolderPrefixes prefixes);

    LockedFolder(LockedFolder&&) noexcept = default;
    LockedFolder& operator=(LockedFolder&&) noexcept = default;
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    // Removes the folder with everything in it, set aside first (see
    // SetAsideFolder), then lets go of the lock, unless it was kept.
    ~LockedFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Gives the folder the name `target` in the same parent; `errc::file_exists`
    // when that name is taken, RenameLack::NoReplace (rename.hpp) on a file
    // system that cannot rename without replacing (the folder then keeps its
    // name).
    [[nodiscard]] std::error_code place(const std::filesystem::path& target);
    // The same as a change of `changes`' step, which then flushes the new
    // name's entry.
    [[nodiscard]] std::error_code place(const std::filesystem::path& target, DurableChanges& changes);

    // Leaves the folder where it is and lets go of the lock.
    void keep();

private:
    LockedFolder(std::filesystem::path path, Fd lock, FolderPrefixes prefixes)
        : path_(std::move(path)), lock_(std::move(lock)), prefixes_(prefixes) {}

    std::filesystem::path path_;
    Fd lock_;
    FolderPrefixes prefixes_;
};

// The lock of the real folder `path` when nobody holds it, taken, and only
// while `path` still names the folder that was locked: a folder removed or
// replaced meanwhile gives nothing. Links are never followed.
[[nodiscard]] std::optional<Fd> take_free_folder_lock(const std::filesystem::path& path);

// A folder on its way out. Removing a folder in place goes through its
// entries in the file system's order, so a crash can leave part of it under
// its name: its marker gone, say, and the copies of documents still there.
// Set aside first, in one rename to a fresh name in the same parent, a crash
// at any moment leaves either the folder whole under its name or the
// set-aside folder, which sweep_set_aside removes. Its new name begins with
// the caller's set-aside prefix (FolderPrefixes::set_aside). It is held locked (as a
// LockedFolder is) until it is gone, so a sweep never takes a removal that is
// still under way. Dropped, it is removed and errors are passed over.
class SetAsideFolder {
public:
    // Sets `folder` aside. A `tag` (letters, digits, '-' and '_'; may be
    // empty) ends the new name, for a sweep to tell what the folder was.
    // A folder somebody holds locked is `errc::device_or_resource_busy`; on a
    // file system that cannot rename without replacing, RenameLack::NoReplace
    // (rename.hpp), and the folder stays where it is.
    [[nodiscard]] static std::expected<SetAsideFolder, std::error_code> take(const std::filesystem::path& folder,
                                                                             FolderPrefixes prefixes,
                                                                             std::string_view tag = {});
    // The same for a folder whose lock the caller holds: `lock`.
    [[nodiscard]] static std::expected<SetAsideFolder, std::error_code> take(const std::filesystem::path& folder,
                                                                             Fd lock, FolderPrefixes prefixes,
                                                                             std::string_view tag = {});

    SetAsideFolder(SetAsideFolder&&) noexcept = default;
    SetAsideFolder& operator=(SetAsideFolder&&) noexcept;
    SetAsideFolder(const SetAsideFolder&) = delete;
    SetAsideFolder& operator=(const SetAsideFolder&) = delete;
    ~SetAsideFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Gives the folder its name back, never over another one; it is then
    // no longer removed.
    [[nodiscard]] std::error_code put_back();
    // Removes the folder with everything in it now.
    [[nodiscard]] std::error_code remove();
    // The same as a change of `changes`' step, which then flushes the entry
    // of the folder that held it.
    [[nodiscard]] std::error_code remove(DurableChanges& changes);
    // Lets go of the folder and leaves it set aside, for a later sweep to
    // finish what it was set aside for: for a folder that may be neither
    // removed nor put back now.
    void leave();

private:
    SetAsideFolder(std::filesystem::path original, std::filesystem::path path, Fd lock)
        : original_(std::move(original)), path_(std::move(path)), lock_(std::move(lock)) {}

    std::filesystem::path original_;
    std::filesystem::path path_;
    Fd lock_;  // empty once the folder is gone or back
};

// Removes `folder` with everything in it by way of a SetAsideFolder. A
// folder that is not there is removed already. Removals never leave the
// folder's own file system (see DurableChanges::remove_tree).
[[nodiscard]] std::error_code remove_folder_set_aside(const std::filesystem::path& folder, FolderPrefixes prefixes);

// The tag that a set-aside name ends with (empty when it has none), or
// nothing for a name that is no set-aside name under `prefixes`.
[[nodiscard]] std::optional<std::string_view> set_aside_tag(std::string_view name, FolderPrefixes prefixes);

// Removes every set-aside folder directly in `parent` whose remover is gone,
// after `finish(tag)` has done what the removal left undone; a folder whose
// `finish` could not do that (it answers false) stays for the next sweep.
// A set-aside name is no proof: a folder mounted there, or anything mounted
// below one, is left as it is (`place_of` tells where a folder lies, as for
// DurableChanges::remove_tree). Links are never followed; failures are passed over.
void sweep_set_aside(const std::filesystem::path& parent, FolderPrefixes prefixes,
                     const std::function<bool(std::string_view tag)>& finish = {},
                     const MountPlaceOf& place_of = mount_place_of);

}  // namespace tavrins::platform
