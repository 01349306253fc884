// Whether a path is a folder itself: the one test every sweep and restore
// makes before it goes into or removes what stands at a path, so that a link
// to a folder elsewhere is never taken for one of ours.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace tavrins::platform {

// A folder at `path` itself (a link is not followed); false when nothing
// can be read there.
[[nodiscard]] inline bool is_real_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace tavrins::platform
