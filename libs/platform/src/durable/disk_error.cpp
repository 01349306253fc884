/*
 * Builds a disk error's text: the code's message, a colon, then the path through shown_path.
 */
#include "tavrins/platform/disk_error.hpp"

#include "tavrins/platform/shown_path.hpp"

namespace tavrins::platform {

std::string DiskError::message(std::span<const std::string_view> anchors) const {
    return code.message() + ": " + shown_path(path, anchors);
}

}  // namespace tavrins::platform
