/*
 * Finds the user's data folder from the environment and makes folders that only their owner can
 * enter.
 */
#include "tavrins/platform/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace tavrins::platform {

std::expected<std::filesystem::path, PlatformError> user_data_root() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        std::filesystem::path p(xdg);
        // A relative value is passed over as if unset; with HOME=/home/u the result is then
        // /home/u/.local/share.
        if (p.is_absolute()) return p;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::filesystem::path p(home);
        if (p.is_absolute()) return p / ".local" / "share";
    }
    return std::unexpected(PlatformError{PlatformError::Kind::UnknownPath, {}});
}

std::error_code keep_private(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return ec;
    // An existing entry is no failure yet; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder is refused as not a directory.
    if (::lstat(folder.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace tavrins::platform
