/*
 * Writes a whole buffer to a descriptor, retrying interrupted calls; an empty buffer succeeds
 * without any write.
 */
#include "tavrins/platform/fd.hpp"

namespace tavrins::platform {

std::expected<void, std::error_code> write_all(const Fd& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
        // A regular file that takes nothing more is full.
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
        // After a short write only the rest is retried: 4096 of 10000 bytes taken leaves 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace tavrins::platform
