#include "tree_copy.hpp"

#include <sys/stat.h>

#include <string>

#include <fmt/format.h>

#include "tavrins/store/shown_path.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

namespace {

// `folders` name folders below `root`, in the order of `modes.below`.
template <class Folder>
std::expected<void, VersioningError> set_modes_of(const fs::path& root, const std::vector<Folder>& folders,
                                                  const FolderModes& modes) {
    if (folders.size() != modes.below.size()) {
        return std::unexpected(VersioningError::invalid_layout(
            fmt::format("folder modes do not match the folders: {}", store::shown_path(root))));
    }
    const auto set = [](const fs::path& folder, std::uint32_t mode) -> std::expected<void, VersioningError> {
        if (::chmod(folder.c_str(), managed_folder_mode(mode)) != 0) {
            return std::unexpected(VersioningError::io_from_errno(folder));
        }
        return {};
    };
    if (auto below = run_on_pool(folders.size(), [&](std::size_t i) { return set(root / folders[i], modes.below[i]); });
        !below) {
        return below;
    }
    return set(root, modes.root);
}

}  // namespace

std::expected<void, VersioningError> set_folder_modes(const fs::path& root, const std::vector<fs::path>& folders,
                                                      const FolderModes& modes) {
    return set_modes_of(root, folders, modes);
}

std::expected<void, VersioningError> set_folder_modes(const fs::path& root, const std::vector<std::string>& folders,
                                                      const FolderModes& modes) {
    return set_modes_of(root, folders, modes);
}

}  // namespace detail

}  // namespace tavrins::versioning
