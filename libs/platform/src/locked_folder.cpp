/*
 * Manages folders whose flock shows that somebody is still using them. LockedFolder drafts a
 * folder under a random name, places it by rename and, unless keep was called, removes it on
 * destruction. SetAsideFolder first renames a folder to a recognisable name beside it and then
 * deletes it, so the original name is free at once and an interrupted deletion can be found again.
 * sweep_set_aside finishes such leftovers, skipping folders whose lock is taken. In both classes a
 * held lock_ means the object is still responsible for the folder, and releasing it ends that.
 */
#include "tavrins/platform/locked_folder.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

Fd open_folder(const fs::path& path) { return open_to_read(path, Reading::Folder | Reading::NoLinks); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::expected<LockedFolder, std::error_code> LockedFolder::draft(const fs::path& parent, mode_t mode,
                                                                 FolderPrefixes prefixes) {
    // A random name that is taken is simply drawn again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto name = random_name(prefixes.draft);
        if (!name) return std::unexpected(name.error().code);
        fs::path path = parent / *name;
        // A draft is the maker's alone until it is placed; placing it is
        // what the caller's step flushes.
        DurableChanges scratch(Flushing::None);
        if (auto made = scratch.make_folder(path, mode); !made) {
            if (made.error().code == std::errc::file_exists) continue;
            return std::unexpected(made.error().code);
        }
        Fd lock = open_folder(path);
        if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            // Read before remove_tree, whose system calls may overwrite errno.
            const auto error = last_error();
            (void)scratch.remove_tree(path);
            return std::unexpected(error);
        }
        return LockedFolder(std::move(path), std::move(lock), prefixes);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

LockedFolder::~LockedFolder() {
    // No lock means keep was called or the lock was handed on, so the folder is no longer this
    // object's to delete.
    if (!lock_) return;
    // flock belongs to the open file and not to the name, so the lock moved along here still
    // covers the folder after its rename.
    if (auto aside = SetAsideFolder::take(path_, std::move(lock_), prefixes_)) {
        (void)aside->remove();
        return;
    }
    // Not even a rename went through: what can go, goes in place.
    DurableChanges scratch(Flushing::None);
    (void)scratch.remove_tree(path_);
}

std::error_code LockedFolder::place(const fs::path& target) {
    // This overload does not flush the rename. A caller who needs it on disk passes its own
    // DurableChanges to the other one and flushes that.
    DurableChanges scratch(Flushing::None);
    return place(target, scratch);
}

std::error_code LockedFolder::place(const fs::path& target, DurableChanges& changes) {
    if (auto renamed = changes.rename_no_replace(path_, target); !renamed) return renamed.error().code;
    // Updated after a successful rename alone, so that the destructor acts on the name the folder
    // really has.
    path_ = target;
    return {};
}

void LockedFolder::keep() { lock_.reset(); }

std::optional<Fd> take_free_folder_lock(const fs::path& path) {
    Fd lock = open_folder(path);
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    // The holder may have removed the folder and let go just before the
    // lock was taken; a folder now under that name is another one.
    struct stat locked {};
    struct stat named {};
    // fstat describes the folder that was locked and lstat whatever bears the name now; device and
    // inode must both agree.
    if (::fstat(lock.get(), &locked) != 0 || ::lstat(path.c_str(), &named) != 0 || !same_file(locked, named))
        return std::nullopt;
    return lock;
}

namespace {

// Shared by take, which writes the names, and set_aside_tag, which reads them. With another value,
// folders set aside before the change would no longer be recognised as intended.
constexpr std::size_t kSetAsideHexBytes = 8;

// A free lock on the real folder `path`, or the reason there is none.
std::expected<Fd, std::error_code> lock_folder(const fs::path& path) {
    Fd lock = open_folder(path);
    if (!lock) return std::unexpected(last_error());
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere gets a code of its own, so that callers can tell a folder in use
        // from a real failure.
        if (errno == EWOULDBLOCK) return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        return std::unexpected(last_error());
    }
    return lock;
}

}  // namespace

std::expected<SetAsideFolder, std::error_code> SetAsideFolder::take(const fs::path& folder, FolderPrefixes prefixes,
                                                                    std::string_view tag) {
    // Locking comes before the rename, so a folder in use keeps its name.
    auto lock = lock_folder(folder);
    if (!lock) return std::unexpected(lock.error());
    return take(folder, std::move(*lock), prefixes, tag);
}

std::expected<SetAsideFolder, std::error_code> SetAsideFolder::take(const fs::path& folder, Fd lock,
                                                                    FolderPrefixes prefixes, std::string_view tag) {
    if (!is_ascii_name(tag)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const fs::path parent = folder.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto suffix = random_hex(kSetAsideHexBytes);
        if (!suffix) return std::unexpected(suffix.error().code);
        std::string name = std::string(prefixes.set_aside) + *suffix;
        // Prefix, 16 hex digits, then the tag after a hyphen: the tag "x" gives a name ending like
        // "0123456789abcdef-x".
        if (!tag.empty()) name += "-" + std::string(tag);
        fs::path aside = parent / name;
        DurableChanges changes;
        // The new name lies in the same parent, so this is a plain rename within one directory.
        // Only a name already taken leads to another draw.
        if (auto renamed = changes.rename_no_replace(folder, aside); !renamed) {
            if (renamed.error().code == std::errc::file_exists) continue;
            return std::unexpected(renamed.error().code);
        }
        // The new name reaches the disk before anything in the folder goes;
        // one that cannot be made sure of is put back and reported.
        if (auto flushed = changes.flush(); !flushed) {
            DurableChanges putting_back(Flushing::None);
            (void)putting_back.rename_no_replace(aside, folder);
            return std::unexpected(flushed.error().code);
        }
        return SetAsideFolder(folder, std::move(aside), std::move(lock));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// The folder held so far is removed first; overwriting its path and lock would leave it on disk
// with nobody responsible for it.
SetAsideFolder& SetAsideFolder::operator=(SetAsideFolder&& other) noexcept {
    if (this != &other) {
        (void)remove();
        original_ = std::move(other.original_);
        path_ = std::move(other.path_);
        lock_ = std::move(other.lock_);
    }
    return *this;
}

// Deleting is the default: a folder meant to survive needs put_back or leave before this point.
SetAsideFolder::~SetAsideFolder() { (void)remove(); }

std::error_code SetAsideFolder::put_back() {
    if (!lock_) return std::make_error_code(std::errc::no_such_file_or_directory);
    DurableChanges changes;
    if (auto renamed = changes.rename_no_replace(path_, original_); !renamed) return renamed.error().code;
    // Released as soon as the rename is done, so that a failed flush below cannot lead the
    // destructor to delete the restored folder. After a failed rename the lock stays, and so does
    // the duty to remove.
    lock_.reset();
    if (auto flushed = changes.flush(); !flushed) return flushed.error().code;
    return {};
}

// The folder keeps its set-aside name, under which a later sweep_set_aside can find it.
void SetAsideFolder::leave() { lock_.reset(); }

std::error_code SetAsideFolder::remove() {
    DurableChanges scratch(Flushing::None);
    return remove(scratch);
}

std::error_code SetAsideFolder::remove(DurableChanges& changes) {
    // Makes a repeated call harmless, such as the destructor's after an explicit remove.
    if (!lock_) return {};
    auto removed = changes.remove_tree(path_);
    // Let go even when removal failed, so the destructor does not try again; what remains is left
    // to a sweep.
    lock_.reset();
    return removed ? std::error_code{} : removed.error().code;
}

std::error_code remove_folder_set_aside(const fs::path& folder, FolderPrefixes prefixes) {
    auto aside = SetAsideFolder::take(folder, prefixes);
    // A folder that is already missing is the result asked for, so it counts as success.
    if (!aside) return aside.error() == std::errc::no_such_file_or_directory ? std::error_code() : aside.error();
    return aside->remove();
}

// Tells apart three cases: nullopt for a name not made by take, an empty view for one without a
// tag, and otherwise the tag. The view points into the caller's name and must not outlive it.
std::optional<std::string_view> set_aside_tag(std::string_view name, FolderPrefixes prefixes) {
    if (!name.starts_with(prefixes.set_aside)) return std::nullopt;
    name.remove_prefix(prefixes.set_aside.size());
    const std::size_t hex = 2 * kSetAsideHexBytes;
    if (name.size() < hex || !std::ranges::all_of(name.substr(0, hex), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    name.remove_prefix(hex);
    if (name.empty()) return name;
    // Text directly after the digits, without the hyphen, marks a foreign name.
    if (name.front() != '-' || !is_ascii_name(name.substr(1))) return std::nullopt;
    return name.substr(1);
}

void sweep_set_aside(const fs::path& parent, FolderPrefixes prefixes,
                     const std::function<bool(std::string_view tag)>& finish, const MountPlaceOf& place_of) {
    // Names first: removing while the listing runs could skip some.
    std::vector<std::string> names;
    std::error_code ec;
    // A listing error ends the loop, and the names gathered so far are still worked through.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (set_aside_tag(name, prefixes)) names.push_back(std::move(name));
    }
    const auto here = place_of(parent);
    if (!here) return;
    // What a dead remover left needs no flush to be gone: the next sweep looks again.
    DurableChanges scratch(Flushing::None);
    for (const auto& name : names) {
        const fs::path folder = parent / name;
        const auto tag = set_aside_tag(name, prefixes);
        // Skips a folder on another mount, and also one whose place cannot be told, since an empty
        // optional differs from here.
        if (place_of(folder) != here) continue;
        // Held until the end of this round, so the folder stays locked while it is removed. A
        // remover still at work holds the lock itself and is passed over.
        const auto lock = take_free_folder_lock(folder);
        if (!lock) continue;
        // finish may complete what the tag stands for and has the last word: false leaves the
        // folder for a later sweep. Without a finish, the folder is simply removed.
        if (finish && !finish(*tag)) continue;
        (void)scratch.remove_tree(folder, place_of);
    }
}

}  // namespace tavrins::platform
