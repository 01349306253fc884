/*
 * Opens files and folders as descriptors and fills buffers from them, turning a failed open or
 * read into an error that carries errno and a path. FolderHandle keeps one folder open so that
 * files in it can be opened by name through open_for_reading_at, with folder_and_name making the
 * split. read_up_to is built on read_once, which deals with interrupted calls.
 */
#include "tree_io.hpp"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "tavrins/platform/read_open.hpp"
#include "tavrins/platform/whole_file.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

std::expected<platform::Fd, VersioningError> open_for_reading(const fs::path& path) {
    platform::Fd fd = platform::open_to_read(path, platform::Reading::NoLinks | platform::Reading::NoWait);
    if (!fd) return std::unexpected(VersioningError::io_from_errno(path));
    return fd;
}

std::optional<OwnFile> read_own_file(const fs::path& path) {
    auto fd = open_for_reading(path);
    if (!fd) return std::nullopt;
    // The time comes from the open descriptor, so it belongs to the same file as the bytes even if
    // the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::nullopt;
    auto bytes = platform::read_all(*fd);
    if (!bytes) return std::nullopt;
    return OwnFile{std::move(*bytes),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<platform::Fd, VersioningError> open_for_reading_at(int folder_fd, const char* name,
                                                                 const fs::path& shown) {
    platform::Fd fd =
        platform::open_to_read_at(folder_fd, name, platform::Reading::NoLinks | platform::Reading::NoWait);
    if (!fd) return std::unexpected(VersioningError::io_from_errno(shown));
    return fd;
}

// "a/b/c.txt" gives "a/b" and "c.txt". Both views point into the argument and live no longer than
// its text.
std::pair<std::string_view, std::string_view> folder_and_name(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) return {{}, relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

int FolderHandle::at(std::string_view relative) {
    // The handle keeps ownership of the descriptor, which asking for another folder replaces.
    // After a failed open fd_ is empty, so the same folder is tried again.
    if (fd_ && relative == relative_) return fd_.get();
    relative_ = relative;
    folder_ = relative.empty() ? root_ : root_ / relative;
    fd_ = platform::open_to_read(folder_, platform::Reading::PlaceOnly | platform::Reading::Folder);
    return fd_ ? fd_.get() : -1;
}

std::expected<std::size_t, VersioningError> read_once(int fd, char* buffer, std::size_t size, const fs::path& path) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;  // an empty pipe reads as an empty file
        return std::unexpected(VersioningError::io_from_errno(path));
    }
}

std::expected<std::size_t, VersioningError> read_up_to(int fd, char* buffer, std::size_t size, const fs::path& path) {
    std::size_t filled = 0;
    while (filled < size) {
        auto n = read_once(fd, buffer + filled, size - filled, path);
        if (!n) return std::unexpected(std::move(n.error()));
        // Zero is the end of the file or a pipe with nothing to give; a short read only moves the
        // fill position on.
        if (*n == 0) break;
        filled += *n;
    }
    return filled;
}

}  // namespace tavrins::versioning::detail
