#include "tavrins/platform/mount_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace tavrins::platform {

std::optional<MountPlace> mount_place_of(const std::filesystem::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0) return std::nullopt;
    MountPlace place{(static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor, 0};
    // A kernel without mount ids still tells devices apart.
    if ((st.stx_mask & STATX_MNT_ID) != 0) place.mount = st.stx_mnt_id;
    return place;
}

}  // namespace tavrins::platform
