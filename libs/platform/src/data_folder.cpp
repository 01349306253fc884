#include "tavrins/platform/data_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace tavrins::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOwnerOnly = 0700;

}  // namespace

std::expected<fs::path, PlatformError> user_data_root() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        fs::path p(xdg);
        if (p.is_absolute()) return p;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        fs::path p(home);
        if (p.is_absolute()) return p / ".local" / "share";
    }
    return std::unexpected(PlatformError{PlatformError::Kind::UnknownPath, {}});
}

std::string PrivateFolderError::text() const {
    switch (kind) {
        case Kind::Unavailable:
            return fmt::format("cannot make the data folder {}: {}", folder.string(), code.message());
        case Kind::ForeignOwner:
            return fmt::format(
                "the data folder {} belongs to another user (uid {}), who could read every document kept in it; "
                "tavrins keeps its data only in a folder of the user it runs as",
                folder.string(), owner);
        case Kind::NotNarrowed:
            return fmt::format("cannot make the data folder {} private: {}", folder.string(), code.message());
    }
    return code.message();
}

std::expected<fs::path, PrivateFolderError> keep_private(const fs::path& folder) {
    using Kind = PrivateFolderError::Kind;
    const auto unavailable = [&folder](std::error_code code) {
        return std::unexpected(PrivateFolderError{Kind::Unavailable, folder, code, 0});
    };
    std::error_code ec;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (ec) return unavailable(ec);
    // Made owner-only from its first moment; an existing one is narrowed below.
    if (::mkdir(folder.c_str(), kOwnerOnly) != 0 && errno != EEXIST) return unavailable(last_error_code());
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return unavailable(ec);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return unavailable(last_error_code());
    if (!S_ISDIR(info.st_mode)) return unavailable(std::make_error_code(std::errc::not_a_directory));
    if (info.st_uid != ::geteuid())
        return std::unexpected(PrivateFolderError{Kind::ForeignOwner, resolved, {}, info.st_uid});
    if ((info.st_mode & 07777) != kOwnerOnly && ::chmod(resolved.c_str(), kOwnerOnly) != 0)
        return std::unexpected(PrivateFolderError{Kind::NotNarrowed, resolved, last_error_code(), 0});
    return resolved;
}

}  // namespace tavrins::platform
