#include "tavrins/platform/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace tavrins::platform {

std::expected<std::filesystem::path, PlatformError> user_data_root() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        std::filesystem::path p(xdg);
        if (p.is_absolute()) return p;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::filesystem::path p(home);
        if (p.is_absolute()) return p / ".local" / "share";
    }
    return std::unexpected(PlatformError{PlatformError::Kind::UnknownPath, {}});
}

std::error_code keep_private(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code first;
    const auto note = [&](std::error_code ec) {
        if (ec && !first) first = ec;
    };
    const auto tighten = [&](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return note({errno, std::generic_category()});
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
        const ::mode_t wanted = S_ISDIR(info.st_mode) ? 0700 : (info.st_mode & 0700);
        if ((info.st_mode & 07777) != wanted && ::chmod(path.c_str(), wanted) != 0)
            note({errno, std::generic_category()});
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec;
    tighten(folder);
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        tighten(it->path());
    note(ec);
    return first;
}

}  // namespace tavrins::platform
