// Where a workspace keeps the program's own records beside its managed
// source. Every part that reaches into a workspace's versioning store, the
// store itself and the writeback that leaves its tokens there, takes the
// folder from here, so the layout is written once:
//
//   <workspace root>/source                  the managed source
//   <workspace root>/.tavrins/versioning     its versioning store
#pragma once

#include <filesystem>

namespace tavrins::platform {

// <workspace root>/.tavrins/versioning; touches nothing on disk.
[[nodiscard]] std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root);

}  // namespace tavrins::platform
