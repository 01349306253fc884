/*
 * Creates a randomly named folder and holds an exclusive flock on it for as long as the object
 * owns it. draft makes and locks the folder, place renames it to its target, and keep gives up the
 * lock. The held lock also marks ownership: an object destroyed with it deletes the folder, even
 * after place, so keep must be called for the folder to last. take_free_folder_lock lets others
 * find out whether a folder's holder is gone.
 */
#include "tavrins/platform/held_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "tavrins/platform/random.hpp"

namespace tavrins::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

Fd open_folder(const fs::path& path) {
    // O_NOFOLLOW refuses a link in the path's last part, and O_CLOEXEC keeps the descriptor, and
    // with it the lock, from passing into programs started by exec.
    return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::expected<HeldFolder, std::error_code> HeldFolder::draft(const fs::path& parent, mode_t mode) {
    // A random name that is taken is simply drawn again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto suffix = random_hex(8);
        if (!suffix) return std::unexpected(suffix.error().code);
        fs::path path = parent / (std::string(kDraftFolderPrefix) + *suffix);
        if (::mkdir(path.c_str(), mode) != 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(last_error());
        }
        Fd lock = open_folder(path);
        if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            // Read before remove_all, whose own system calls may overwrite errno.
            const auto error = last_error();
            std::error_code ignored;
            fs::remove_all(path, ignored);
            return std::unexpected(error);
        }
        return HeldFolder(std::move(path), std::move(lock));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

HeldFolder::~HeldFolder() {
    if (!lock_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::error_code HeldFolder::place(const fs::path& target) {
    // With RENAME_NOREPLACE an existing target fails with EEXIST instead of being replaced. path_
    // changes after success alone, so the destructor knows where the folder is.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return last_error();
    path_ = target;
    return {};
}

void HeldFolder::keep() { lock_.reset(); }

std::optional<Fd> take_free_folder_lock(const fs::path& path) {
    Fd lock = open_folder(path);
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    // The holder may have removed the folder and let go just before the
    // lock was taken; a folder now under that name is another one.
    struct stat locked {};
    struct stat named {};
    if (::fstat(lock.get(), &locked) != 0 || ::lstat(path.c_str(), &named) != 0 || !same_file(locked, named))
        return std::nullopt;
    return lock;
}

}  // namespace tavrins::platform
