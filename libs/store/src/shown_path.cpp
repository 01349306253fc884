/*
 * Gives the platform's path and disk error wording the store's own anchors, so both kinds of
 * message name files alike.
 */
#include "tavrins/store/shown_path.hpp"

#include "tavrins/platform/shown_path.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::store {

std::string shown_path(const std::filesystem::path& path) { return platform::shown_path(path, kShownPathAnchors); }

std::string shown_disk_error(const platform::DiskError& error) { return error.message(kShownPathAnchors); }

}  // namespace tavrins::store
