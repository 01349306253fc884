#include "tree_copy.hpp"

#include <sys/stat.h>

#include <system_error>

#include "durable_writes.hpp"
#include "tavrins/platform/folder_removal.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

std::expected<void, VersioningError> remove_tree(const fs::path& root) {
    // Never through a link: only what lies below `root` itself goes.
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(root));
    if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_a_directory), root));
    }
    auto listing = list_by_levels(root, [](const fs::path&, const fs::file_status& status) {
        return fs::is_directory(status) ? Listed::Folder : Listed::File;
    });
    if (!listing) return std::unexpected(listing.error());
    // A folder mounted below (a client's share bound into the copy, say) is
    // another file system's content: this quick removal gives way before it
    // removes anything, and the caller's careful one keeps the mount.
    const auto root_place = platform::mount_place_of(root);
    if (!root_place) return std::unexpected(VersioningError::io_from_errno(root));
    if (auto same_place =
            run_on_pool(listing->folders.size(),
                        [&](std::size_t i) -> std::expected<void, VersioningError> {
                            if (platform::mount_place_of(root / listing->folders[i]) == root_place) return {};
                            return std::unexpected(VersioningError::io(
                                std::make_error_code(std::errc::cross_device_link), root / listing->folders[i]));
                        });
        !same_place) {
        return same_place;
    }
    // Nothing waits for the removal to reach the disk: what a cut leaves of
    // it is swept again.
    platform::DurableChanges removal(platform::Flushing::None);
    const auto gone = [&](const fs::path& path) -> std::expected<void, VersioningError> {
        if (auto removed = removal.remove(path); !removed) return std::unexpected(disk_error(removed.error()));
        return {};
    };
    if (auto removed =
            run_on_pool(listing->files.size(), [&](std::size_t i) { return gone(root / listing->files[i]); });
        !removed) {
        return removed;
    }
    // The deepest folders first, each depth's side by side: every folder is
    // empty by the time it goes.
    for (std::size_t level = listing->level_ends.size(); level-- > 0;) {
        const std::size_t begin = level == 0 ? 0 : listing->level_ends[level - 1];
        auto removed = run_on_pool(listing->level_ends[level] - begin,
                                   [&](std::size_t i) { return gone(root / listing->folders[begin + i]); });
        if (!removed) return removed;
    }
    return gone(root);
}

}  // namespace detail

}  // namespace tavrins::versioning
