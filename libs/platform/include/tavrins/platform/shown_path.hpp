// How a message names a file or folder. A path inside the data folder is
// named from the data folder on ("workspace-store/workspaces/w1/source/a.txt"),
// so that a message read over a person's shoulder or pasted into a ticket
// never spells out a home folder, and still says which workspace and which
// file; a relative path (one below a folder the reader already knows, such as
// a managed copy or an export) is named as given.
//
// Which entries of the data folder a shown path starts from is the data
// folder's layout to say, and this library knows none of its names: the
// caller passes them (store::shown_path passes the layout's).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tavrins::platform {

// `path` from its first component that is one of `anchors`, or `path` as
// given when it holds none; bytes that are not UTF-8 are shown as U+FFFD.
[[nodiscard]] std::string shown_path(const std::filesystem::path& path, std::span<const std::string_view> anchors);

}  // namespace tavrins::platform
