/*
 * Shortens a path for display to the part from its first anchor component on: with anchor "data",
 * "/home/u/data/x" shows as "data/x".
 */
#include "tavrins/platform/shown_path.hpp"

#include <algorithm>

#include "tavrins/platform/text.hpp"

namespace tavrins::platform {

std::string shown_path(const std::filesystem::path& path, std::span<const std::string_view> anchors) {
    std::filesystem::path shown;
    bool inside = false;
    for (const std::filesystem::path& component : path) {
        if (!inside) inside = std::ranges::find(anchors, component.native()) != anchors.end();
        if (inside) shown /= component;
    }
    // Without an anchor the whole path is shown.
    return lossy_utf8(inside ? shown.native() : path.native());
}

}  // namespace tavrins::platform
