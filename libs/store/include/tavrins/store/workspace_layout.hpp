// Where a workspace keeps the program's own records beside its managed
// source, and which paths of a managed folder are the page's to name. Every
// part that reaches into a workspace's records, the versioning store, the
// writeback that leaves its tokens there and the import's batch records,
// takes the folder from here, so the layout is written once:
//
//   <workspace root>/source                  the managed source
//   <workspace root>/.tavrins/versioning     its versioning store
//   <workspace root>/.tavrins/imports        the records of its imports
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrins::store {

// The name of the records folder. No tree the versioning store keeps and no
// path the page names may hold an entry of this name: it is the program's.
inline constexpr std::string_view kRecordsFolderName = ".tavrins";

// <workspace root>/.tavrins/versioning; touches nothing on disk.
[[nodiscard]] std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root);

// <workspace root>/.tavrins/imports; touches nothing on disk.
[[nodiscard]] std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root);

// Whether `path` may name a file of a managed folder, to be shown or written:
// it stays inside (platform::stays_inside), is neither empty nor ".", holds
// no "\" at all, and does not lie below ".tavrins/", where the program keeps
// its own records.
[[nodiscard]] bool is_managed_file_path(std::string_view path);

}  // namespace tavrins::store
