/*
 * Judges from the text alone whether a relative path can leave the folder it is joined to.
 */
#include "tavrins/platform/relative_path.hpp"

#include <algorithm>

namespace tavrins::platform {
namespace {

bool begins_with_drive(std::string_view component) {
    if (component.size() < 2 || component[1] != ':') return false;
    const char letter = component[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

}  // namespace

bool stays_inside(std::string_view path) {
    if (path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
    for (std::size_t begin = 0; begin <= path.size();) {
        // The last component has no '/' after it, so npos becomes the path's size; begin then
        // passes the size and the loop ends.
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view component = path.substr(begin, end - begin);
        // "a/../b" is refused although it would come back inside, while "a/..b" passes.
        if (component == ".." || begins_with_drive(component)) return false;
        begin = end + 1;
    }
    return true;
}

}  // namespace tavrins::platform
