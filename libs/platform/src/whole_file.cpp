#include "tavrins/platform/whole_file.hpp"

#include <sys/stat.h>

#include <array>

#include "tavrins/platform/read_open.hpp"

namespace tavrins::platform {

std::expected<std::string, std::error_code> read_all(int fd) {
    std::string bytes;
    // Room for what the file holds now, so a large record is not copied as it
    // grows; a file that grows meanwhile is read on to its end all the same.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        if (n == 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::expected<std::string, std::error_code> read_all(const Fd& fd) { return read_all(fd.get()); }

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    const Fd fd = open_to_read(path);
    if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
    return read_all(fd);
}

}  // namespace tavrins::platform
