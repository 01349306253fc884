/*
 * Deletes a folder tree as far as it lies on the same mount as the folder's parent. mount_place_of
 * tells which device and mount a path is on, and remove_folder_tree compares the places its
 * place_of callback reports to decide where to stop. The walk keeps its own stack, unlinks files
 * while listing a folder and removes the folder itself on a second visit. The first error ends it,
 * and what was deleted by then stays deleted.
 */
#include "tavrins/platform/folder_removal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace tavrins::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    // An error code of 0 would read as success, so a failure that left errno at 0 becomes
    // io_error.
    return errno != 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

}  // namespace

std::optional<MountPlace> mount_place_of(const fs::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0) return std::nullopt;
    // The major number fills the upper 32 bits and the minor the lower: device 8:1 becomes
    // 0x800000001.
    MountPlace place{(static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor, 0};
    // A kernel without mount ids still tells devices apart.
    if ((st.stx_mask & STATX_MNT_ID) != 0) place.mount = st.stx_mnt_id;
    return place;
}

std::error_code remove_folder_tree(const fs::path& folder, const MountPlaceOf& place_of) {
    struct stat top {};
    if (::lstat(folder.c_str(), &top) != 0) return errno == ENOENT ? std::error_code() : last_error();
    // lstat does not follow links, so a symbolic link to a folder ends up here: the link goes and
    // its target stays.
    if (!S_ISDIR(top.st_mode))
        return ::unlink(folder.c_str()) == 0 || errno == ENOENT ? std::error_code() : last_error();
    // The parent is the yardstick, so a folder that is itself a mount point differs from it and is
    // left alone.
    const std::optional<MountPlace> home = place_of(folder.parent_path());
    if (!home) return last_error();

    // Depth first without recursion, so that no depth of tree runs out of
    // stack: a folder is listed when first met and removed once its entries
    // are gone.
    struct Pending {
        fs::path path;
        bool listed = false;
    };
    std::vector<Pending> pending;
    pending.push_back({folder});
    bool crossed = false;
    while (!pending.empty()) {
        if (pending.back().listed) {
            const fs::path done = std::move(pending.back().path);
            pending.pop_back();
            // A folder that still holds a mount point stays, as its parents do.
            if (::rmdir(done.c_str()) != 0 && errno != ENOENT && !(crossed && errno == ENOTEMPTY)) {
                return last_error();
            }
            continue;
        }
        pending.back().listed = true;
        // A copy, because the push_back further down may reallocate the stack and would leave a
        // reference dangling.
        const fs::path current = pending.back().path;
        const std::optional<MountPlace> place = place_of(current);
        if (!place) return last_error();
        if (*place != *home) {
            crossed = true;
            pending.pop_back();
            continue;
        }
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        if (ec) return ec;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return ec;
            const fs::file_status status = it->symlink_status(ec);
            if (ec) return ec;
            if (fs::is_directory(status)) {
                pending.push_back({it->path()});
            } else if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) {
                return last_error();
            }
        }
        // A failed increment makes the iterator equal to end, so the loop stops before its own
        // check sees the error.
        if (ec) return ec;
    }
    return crossed ? std::make_error_code(std::errc::cross_device_link) : std::error_code();
}

}  // namespace tavrins::platform
