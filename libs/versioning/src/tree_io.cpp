#include "tree_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

std::expected<platform::Fd, VersioningError> open_for_reading(const fs::path& path) {
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::unexpected(VersioningError::io_from_errno());
    return fd;
}

std::expected<std::size_t, VersioningError> read_up_to(int fd, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::read(fd, buffer + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;  // an empty pipe reads as an empty file
            return std::unexpected(VersioningError::io_from_errno());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

}  // namespace tavrins::versioning::detail
