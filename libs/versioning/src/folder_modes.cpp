/*
 * Puts recorded modes on a tree's folders through the caller's DurableChanges. Both overloads lead
 * to one template, so paths and strings take the same steps: check that the two lists match, set
 * the folders below the root on the pool, then set the root.
 */
#include "tree_copy.hpp"

#include <string>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/store/shown_path.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

namespace {

// `folders` name folders below `root`, in the order of `modes.below`.
template <class Folder>
std::expected<void, VersioningError> set_modes_of(platform::DurableChanges& changes, const fs::path& root,
                                                  const std::vector<Folder>& folders, const FolderModes& modes) {
    // Folders and modes are paired by index alone, so three folders with two modes would read past
    // the end of `modes.below`. The mismatch is refused before any mode changes.
    if (folders.size() != modes.below.size()) {
        return std::unexpected(VersioningError::invalid_layout(
            fmt::format("folder modes do not match the folders: {}", store::shown_path(root))));
    }
    // A mode passes through managed_folder_mode here even if the caller already applied it, as the
    // first snapshot's does.
    const auto set = [&](const fs::path& folder, std::uint32_t mode) {
        return as_versioning_error(changes.set_mode(folder, managed_folder_mode(mode)));
    };
    if (auto below = run_on_pool(folders.size(), [&](std::size_t i) { return set(root / folders[i], modes.below[i]); });
        !below) {
        return below;
    }
    // The root comes last: a failure below returns with its mode untouched.
    return set(root, modes.root);
}

}  // namespace

std::expected<void, VersioningError> set_folder_modes(platform::DurableChanges& changes, const fs::path& root,
                                                      const std::vector<fs::path>& folders, const FolderModes& modes) {
    return set_modes_of(changes, root, folders, modes);
}

std::expected<void, VersioningError> set_folder_modes(platform::DurableChanges& changes, const fs::path& root,
                                                      const std::vector<std::string>& folders,
                                                      const FolderModes& modes) {
    return set_modes_of(changes, root, folders, modes);
}

}  // namespace detail

}  // namespace tavrins::versioning
