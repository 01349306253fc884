// The entries a step makes, renames and links, and the modes it sets by path.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "failures.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/rename.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

namespace {

// EINVAL also answers a folder renamed below itself; that is the caller's
// mistake, not the file system's lack, and keeps its own text.
bool renames_into_itself(const fs::path& from, const fs::path& to) {
    const auto [f, t] = std::mismatch(from.begin(), from.end(), to.begin(), to.end());
    return f == from.end() && t != to.end();
}

// Some file systems (exFAT and others reached through FUSE, some network
// file systems) refuse the flag with EINVAL; that lack has an error of its
// own (rename.hpp).
std::error_code rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if ((error == EINVAL && !renames_into_itself(from, to)) || error == ENOSYS) return RenameLack::NoReplace;
    return {error, std::generic_category()};
}

}  // namespace

std::expected<void, DiskError> DurableChanges::make_folder(const fs::path& folder, mode_t mode, bool existing_ok) {
    const bool made = ::mkdir(folder.c_str(), mode) == 0;
    if (!made && !(errno == EEXIST && existing_ok)) return failed_now(DiskError::Action::MakeFolder, folder);
    // Its entry, and a new one itself: the mode it is given later goes to
    // the disk with it, though no entry is ever made in it.
    note(folder_of(folder));
    if (made) {
        note(folder);
    } else {
        record_write(folder);
    }
    return {};
}

std::expected<void, DiskError> DurableChanges::make_folders(const fs::path& folder) {
    // The missing folders, from the topmost down.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return failed(DiskError::Action::MakeFolder, at, make_error_code(std::errc::not_a_directory));
            break;
        }
        if (errno != ENOENT) return failed_now(DiskError::Action::MakeFolder, at);
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another maker may be quicker; the folder is there either way.
        if (auto made = make_folder(*it, 0755, true); !made) return made;
    }
    return {};
}

std::expected<void, DiskError> DurableChanges::make_folder_at(int folder_fd, const fs::path& folder,
                                                              std::string_view name, mode_t mode, bool existing_ok) {
    const std::string entry(name);
    const bool made = ::mkdirat(folder_fd, entry.c_str(), mode) == 0;
    if (!made && !(errno == EEXIST && existing_ok)) return failed_now(DiskError::Action::MakeFolder, folder / entry);
    // As make_folder: its entry, and a new one itself.
    note(folder);
    if (made) {
        note(folder / entry);
    } else if (recorder_ != nullptr) {
        record_write(folder / entry);
    }
    return {};
}

std::expected<void, DiskError> DurableChanges::rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return failed_now(DiskError::Action::Rename, to);
    record_write(to);
    note(folder_of(from));
    if (folder_of(to) != folder_of(from)) note(folder_of(to));
    return {};
}

std::expected<void, DiskError> DurableChanges::rename_no_replace(const fs::path& from, const fs::path& to) {
    if (std::error_code renamed = rename_without_replacing(from, to)) {
        return failed(DiskError::Action::Rename, to, renamed);
    }
    record_write(to);
    note(folder_of(from));
    if (folder_of(to) != folder_of(from)) note(folder_of(to));
    return {};
}

std::expected<void, DiskError> DurableChanges::exchange(const fs::path& a, const fs::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return failed_now(DiskError::Action::Rename, b);
    }
    // What takes the new tree's place is `b`; `a` now holds what `b` held.
    record_write(b);
    note(folder_of(a));
    if (folder_of(b) != folder_of(a)) note(folder_of(b));
    return {};
}

std::expected<void, DiskError> DurableChanges::link(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return failed_now(DiskError::Action::Link, to);
    record_write(to);
    note(folder_of(to));
    return {};
}

std::expected<void, DiskError> DurableChanges::link_at(int from_fd, std::string_view from_name, int folder_fd,
                                                       const fs::path& folder, std::string_view name) {
    const std::string from(from_name);
    const std::string entry(name);
    if (::linkat(from_fd, from.c_str(), folder_fd, entry.c_str(), 0) != 0) {
        return failed_now(DiskError::Action::Link, folder / entry);
    }
    if (recorder_ != nullptr) record_write(folder / entry);
    note(folder);
    return {};
}

std::expected<void, DiskError> DurableChanges::symlink(const fs::path& points_to, const fs::path& at) {
    if (::symlink(points_to.c_str(), at.c_str()) != 0) return failed_now(DiskError::Action::Link, at);
    record_write(at);
    note(folder_of(at));
    return {};
}

std::expected<void, DiskError> DurableChanges::set_mode(const fs::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) return failed_now(DiskError::Action::Write, path);
    if (!notes_) return {};
    // A folder's flush keeps its whole inode; a file is flushed whole too.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        note(path);
    } else {
        note_file(path, Kept::Inode);
    }
    return {};
}

}  // namespace tavrins::platform
