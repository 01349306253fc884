// How the program's messages name a path of its data folder: from the data
// folder's entry it lies in on (platform/shown_path.hpp), those entries
// being the layout's (workspace_layout.hpp's kShownPathAnchors). Every caller
// above platform names a path through here.
#pragma once

#include <filesystem>
#include <string>

#include "tavrins/platform/durable_changes.hpp"

namespace tavrins::store {

// "workspace-store/workspaces/w1/source/a.txt" for a path in the store
// root, and the same from import-staging on; any other path as given.
[[nodiscard]] std::string shown_path(const std::filesystem::path& path);

// A change to the disk that failed, as a message tells it: the system's
// text, then the path as shown_path names it.
[[nodiscard]] std::string shown_disk_error(const platform::DiskError& error);

}  // namespace tavrins::store
