// Where a workspace keeps the program's own records beside its managed
// source. Every part that reaches into a workspace's records, the
// versioning store, the writeback that leaves its tokens there and the
// import's batch records, takes the folder from here, so the layout is
// written once:
//
//   <workspace root>/source                  the managed source
//   <workspace root>/.tavrins/versioning     its versioning store
//   <workspace root>/.tavrins/imports        the records of its imports
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrins::platform {

// The name of the records folder. No tree the versioning store keeps and no
// path the page names may hold an entry of this name: it is the program's.
inline constexpr std::string_view kRecordsFolderName = ".tavrins";

// <workspace root>/.tavrins/versioning; touches nothing on disk.
[[nodiscard]] std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root);

// <workspace root>/.tavrins/imports; touches nothing on disk.
[[nodiscard]] std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root);

}  // namespace tavrins::platform
