// The bounded, read-only tree of a managed copy that the page browses.
// Links are never listed or followed; "node_modules" and ".git" are left out
// with everything below them, and so are the program's own records entries
// (store::is_records_entry_name), which no checkpoint keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::workspace {

struct FileTree {
    FileTreeNodeDto root;
    bool truncated = false;  // some listable entry under the root is missing
};

// The tree under `root`, at most `max_depth` levels below it and
// `max_entries` nodes besides it, spent depth first in tree order
// (directories first, then by the name's bytes).
[[nodiscard]] wire::CommandResult<FileTree> read_file_tree(const std::filesystem::path& root, std::uint32_t max_depth,
                                                           std::uint32_t max_entries);

// The entries the tree lists with the path `listed` (as a node's `path`), at
// most `most` of them. A name is listed as text, with U+FFFD for bytes that
// are no UTF-8 (a "\" stays a character of its name), so one path can stand
// for several entries.
// A folder that cannot be read lists nothing.
[[nodiscard]] std::vector<std::filesystem::path> find_listed_entries(const std::filesystem::path& root,
                                                                     std::string_view listed, std::size_t most);

}  // namespace tavrins::app::workspace
