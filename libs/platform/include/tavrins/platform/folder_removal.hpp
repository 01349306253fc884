// Removing a folder with everything below it, within one mounted file
// system: a folder mounted from elsewhere below it (a bind mount of a
// client's share, say) is another file system's content, never ours to
// remove, whatever the folder above it is called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace tavrins::platform {

// Where a folder is mounted: its device and, where the kernel tells it, the
// mount, which tells a bind mount from the file system it shows.
struct MountPlace {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;

    bool operator==(const MountPlace&) const = default;
};

// The place of `path` itself (a link is not followed); nothing when it
// cannot be read.
[[nodiscard]] std::optional<MountPlace> mount_place_of(const std::filesystem::path& path);

using MountPlaceOf = std::function<std::optional<MountPlace>(const std::filesystem::path&)>;

// Removes `folder` (or the file or link at that path) with everything below
// it that lies where its parent lies. A folder mounted elsewhere, `folder`
// itself included, is neither entered nor removed, and neither are the
// folders above it; the rest goes, and the answer is then
// `errc::cross_device_link`. A path that is not there is removed already.
// Links are never followed. `place_of` tells where a folder lies.
[[nodiscard]] std::error_code remove_folder_tree(const std::filesystem::path& folder,
                                                 const MountPlaceOf& place_of = mount_place_of);

}  // namespace tavrins::platform
