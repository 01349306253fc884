#include "tavrins/platform/relative_path.hpp"

#include <algorithm>

#include "tavrins/platform/workspace_layout.hpp"

namespace tavrins::platform {
namespace {

bool begins_with_drive(std::string_view component) {
    if (component.size() < 2 || component[1] != ':') return false;
    const char letter = component[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// The records folder's name, then "/": the first component is that folder.
bool lies_in_records_folder(std::string_view path) {
    return path.starts_with(kRecordsFolderName) && path.substr(kRecordsFolderName.size()).starts_with('/');
}

}  // namespace

bool stays_inside(std::string_view path) {
    if (path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view component = path.substr(begin, end - begin);
        if (component == ".." || begins_with_drive(component)) return false;
        begin = end + 1;
    }
    return true;
}

bool is_managed_file_path(std::string_view path) {
    if (path.empty() || path == "." || path.find('\\') != std::string_view::npos) return false;
    return !lies_in_records_folder(path) && stays_inside(path);
}

}  // namespace tavrins::platform
