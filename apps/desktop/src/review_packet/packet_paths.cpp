/*
 * Judges a packet's relative path and looks at the file it names. One function checks the path's
 * text alone, one walks the folders below the root with `lstat` and sorts the outcome into an
 * `EntryKind`, and one reads the bytes. Nothing is held open between inspecting and reading, so
 * the read checks the file type again on its own descriptor.
 */
#include "review_packet/packet_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/versioning.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/read_open.hpp"
#include "workspace/git.hpp"

namespace tavrins::app::review_packet {

namespace {

// ENOTDIR counts as missing because it means that something on the way is not a folder, so nothing
// can exist below it.
bool is_missing_error(int error) { return error == ENOENT || error == ENOTDIR; }

// The "/"-separated components of a review path, empty ones left out.
std::vector<std::string_view> components(std::string_view path) {
    // The views point into the text of `path`, which must outlive them.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // A trailing slash leads to one more round that adds nothing: "a//b/" gives "a" and "b".
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

}  // namespace

// The general rules for review paths come first, then every component is looked at, not just the
// first, so "sub/.git/config" is refused like ".git/config".
wire::CommandResult<void> validate_write_path(std::string_view path) {
    if (auto valid = tavrins::versioning::validate_review_path(path); !valid) {
        return std::unexpected(runtime::into_ipc_error(valid.error()));
    }
    for (const auto part : components(path)) {
        if (workspace::is_repository_entry_name(part)) return std::unexpected(wire::IpcErrorDto::forbidden());
    }
    return {};
}

ManagedEntry inspect_managed_entry(const std::filesystem::path& root, std::string_view relative) {
    ManagedEntry entry;
    const auto parts = components(relative);
    std::filesystem::path current = root;
    struct stat info {};
    // Covers the folders on the way but not the last component: for "a/b/c" it examines "a" and
    // "a/b". Written as `i + 1 < size` because `size - 1` would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        current /= std::string(parts[i]);
        if (::lstat(current.c_str(), &info) != 0) {
            entry.kind = is_missing_error(errno) ? EntryKind::Missing : EntryKind::Unexaminable;
            entry.absolute = root / std::string(relative);
            return entry;
        }
        // Must come before the folder test: `lstat` reports a link to a folder as a link, which
        // would otherwise end up as `Missing`.
        if (S_ISLNK(info.st_mode)) {
            entry.kind = EntryKind::LinkedParent;
            entry.absolute = root / std::string(relative);
            return entry;
        }
        if (!S_ISDIR(info.st_mode)) {
            entry.kind = EntryKind::Missing;
            entry.absolute = root / std::string(relative);
            return entry;
        }
    }
    // A path without components names the root itself.
    entry.absolute = parts.empty() ? root : current / std::string(parts.back());
    if (::lstat(entry.absolute.c_str(), &info) != 0) {
        entry.kind = is_missing_error(errno) ? EntryKind::Missing : EntryKind::Unexaminable;
        return entry;
    }
    if (S_ISLNK(info.st_mode)) {
        // The one place where a link is followed, only to learn whether it resolves. Every failure
        // of `stat` counts as dangling, a loop of links included.
        struct stat target {};
        entry.kind = ::stat(entry.absolute.c_str(), &target) == 0 ? EntryKind::Link : EntryKind::DanglingLink;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = EntryKind::Directory;
    } else if (S_ISREG(info.st_mode)) {
        entry.kind = EntryKind::File;
    } else {
        entry.kind = EntryKind::Special;
    }
    return entry;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& file,
                                                              std::optional<std::size_t> limit) {
    const platform::Fd fd = platform::open_to_read(file, platform::Reading::NoLinks | platform::Reading::NoWait);
    if (!fd) return std::unexpected(platform::last_error_code());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(platform::last_error_code());
    // Asked of the open descriptor, so the type belongs to the very file that is read, even if the
    // path is replaced meanwhile.
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::string bytes;
    char buffer[65536];
    // With a limit of 100000 the first read asks for 65536 bytes and, if it gets them all, the
    // next for 34464. A limit of 0 reads nothing and gives an empty text. A result as long as the
    // limit does not tell whether the file goes on.
    while (!limit || bytes.size() < *limit) {
        const std::size_t want = limit ? std::min(sizeof buffer, *limit - bytes.size()) : sizeof buffer;
        const ssize_t got = ::read(fd.get(), buffer, want);
        if (got < 0) {
            // A signal arrived before any byte was read; the same read is tried again.
            if (errno == EINTR) continue;
            return std::unexpected(platform::last_error_code());
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace tavrins::app::review_packet
