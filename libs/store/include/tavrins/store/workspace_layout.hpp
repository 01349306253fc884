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

// The one rule for which entries of a managed folder are the program's own:
// an entry named ".tavrins" (exactly, case and all), at any depth, with
// everything under it. No snapshot keeps one and no tree reference hashes
// one, so no diff shows one, the page's file tree lists none, and no packet
// may write one; a restore carries those of the replaced tree over as they
// stood. Every walk of a managed folder and every check of a path asks here.
[[nodiscard]] bool is_records_entry_name(std::string_view name);

// Whether a path relative to a managed folder (components joined by "/")
// lies in such an entry: one of its components is that name.
[[nodiscard]] bool lies_in_records_entry(std::string_view relative);
[[nodiscard]] bool lies_in_records_entry(const std::filesystem::path& relative);

// <workspace root>/.tavrins/versioning; touches nothing on disk.
[[nodiscard]] std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root);

// <workspace root>/.tavrins/imports; touches nothing on disk.
[[nodiscard]] std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root);

// Whether `path` may name a file of a managed folder, to be shown or written:
// it stays inside (platform::stays_inside), is neither empty nor ".", holds
// no "\" at all, and does not lie in a records entry (lies_in_records_entry),
// which no checkpoint would keep.
[[nodiscard]] bool is_managed_file_path(std::string_view path);

}  // namespace tavrins::store
