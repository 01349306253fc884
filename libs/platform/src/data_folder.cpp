#include "tavrins/platform/data_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"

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
        case Kind::Unflushed:
            return fmt::format("cannot make the data folder {}: {}: {}", folder.string(), code.message(),
                               unflushed.string());
    }
    return code.message();
}

std::expected<fs::path, PrivateFolderError> keep_private(const fs::path& folder) {
    using Kind = PrivateFolderError::Kind;
    const auto unavailable = [&folder](std::error_code code) {
        return std::unexpected(PrivateFolderError{Kind::Unavailable, folder, code, 0});
    };
    // A first start makes the folder and those above it, and their entries
    // are on the disk before anything is kept in it: a power cut right after
    // would otherwise take the folder away with all that was written to it.
    DurableChanges changes;
    if (folder.has_parent_path()) {
        if (auto made = changes.make_folders(folder.parent_path()); !made) return unavailable(made.error().code);
    }
    // Made owner-only from its first moment; an existing one is narrowed below.
    if (auto made = changes.make_folder(folder, kOwnerOnly, true); !made) return unavailable(made.error().code);
    if (auto flushed = changes.flush(); !flushed) {
        return std::unexpected(
            PrivateFolderError{Kind::Unflushed, folder, flushed.error().code, 0, flushed.error().path});
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return unavailable(ec);
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return unavailable(last_error_code());
    if (!S_ISDIR(info.st_mode)) return unavailable(std::make_error_code(std::errc::not_a_directory));
    if (info.st_uid != ::geteuid())
        return std::unexpected(PrivateFolderError{Kind::ForeignOwner, resolved, {}, info.st_uid});
    if ((info.st_mode & 07777) == kOwnerOnly) return resolved;
    // Narrowed for good: a cut must not give others back what they could read.
    if (auto narrowed = changes.set_mode(resolved, kOwnerOnly); !narrowed)
        return std::unexpected(PrivateFolderError{Kind::NotNarrowed, resolved, narrowed.error().code, 0});
    if (auto flushed = changes.flush(); !flushed) {
        return std::unexpected(
            PrivateFolderError{Kind::Unflushed, folder, flushed.error().code, 0, flushed.error().path});
    }
    return resolved;
}

}  // namespace tavrins::platform
