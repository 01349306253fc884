// How a message names a file or folder. A path inside the data folder is
// named from the data folder on ("workspace-store/workspaces/w1/source/a.txt"),
// so that a message read over a person's shoulder or pasted into a ticket
// never spells out a home folder, and still says which workspace and which
// file; a relative path (one below a folder the reader already knows, such as
// a managed copy or an export) is named as given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrins::platform {

// The data folder's own entries that every path of the program's lies in:
// the store root and the imports being staged.
inline constexpr std::string_view kStoreRootName = "workspace-store";
inline constexpr std::string_view kImportStagingName = "import-staging";

// `path` from its first component that is one of the data folder's entries
// above, or `path` as given when it holds none; bytes that are not UTF-8 are
// shown as U+FFFD.
[[nodiscard]] std::string shown_path(const std::filesystem::path& path);

}  // namespace tavrins::platform
