#include "tavrins/store/workspace_layout.hpp"

#include "tavrins/platform/relative_path.hpp"

namespace tavrins::store {

std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / "versioning";
}

std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / "imports";
}

namespace {

// The records folder's name, then "/": the first component is that folder.
bool lies_in_records_folder(std::string_view path) {
    return path.starts_with(kRecordsFolderName) && path.substr(kRecordsFolderName.size()).starts_with('/');
}

}  // namespace

bool is_managed_file_path(std::string_view path) {
    if (path.empty() || path == "." || path.find('\\') != std::string_view::npos) return false;
    return !lies_in_records_folder(path) && platform::stays_inside(path);
}

}  // namespace tavrins::store
