// Where a folder is mounted, so that a removal stays within one mounted file
// system: a folder mounted from elsewhere below a tree (a bind mount of a
// client's share, say) is another file system's content, never ours to
// remove, whatever the folder above it is called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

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

}  // namespace tavrins::platform
