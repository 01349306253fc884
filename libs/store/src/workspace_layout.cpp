#include "tavrins/store/workspace_layout.hpp"

#include <algorithm>

#include "tavrins/platform/relative_path.hpp"

namespace tavrins::store {

std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / "versioning";
}

std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / "imports";
}

bool is_records_entry_name(std::string_view name) { return name == kRecordsFolderName; }

bool lies_in_records_entry(std::string_view relative) {
    for (;;) {
        const std::size_t slash = relative.find('/');
        if (is_records_entry_name(relative.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        relative.remove_prefix(slash + 1);
    }
}

bool lies_in_records_entry(const std::filesystem::path& relative) {
    return std::any_of(relative.begin(), relative.end(), [](const std::filesystem::path& component) {
        return is_records_entry_name(component.native());
    });
}

bool is_managed_file_path(std::string_view path) {
    if (path.empty() || path == "." || path.find('\\') != std::string_view::npos) return false;
    return !lies_in_records_entry(path) && platform::stays_inside(path);
}

}  // namespace tavrins::store
