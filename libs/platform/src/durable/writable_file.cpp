/*
 * Changes a file through the descriptor it owns and turns a failing call into a DiskError naming
 * the file's path. Closing gives up that path, so it comes last.
 */
#include "tavrins/platform/writable_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <utility>

#include "failures.hpp"

namespace tavrins::platform {

std::expected<void, DiskError> WritableFile::write(std::string_view bytes) const {
    if (auto written = write_all(fd_, bytes); !written) return failed(DiskError::Action::Write, path_, written.error());
    return {};
}

std::expected<void, DiskError> WritableFile::write_at(std::uint64_t offset, std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed_now(DiskError::Action::Write, path_);
        // A regular file that takes nothing more is full.
        if (n == 0) return failed(DiskError::Action::Write, path_, make_error_code(std::errc::no_space_on_device));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // A short write goes on where it stopped: 3 of 10 bytes taken at offset 100 leave 7 for
        // offset 103.
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

std::expected<void, DiskError> WritableFile::truncate(std::uint64_t size) const {
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return failed_now(DiskError::Action::Write, path_);
    return {};
}

// False is no failure: the kernel cannot copy between these two files, and the caller has to copy
// the bytes itself.
std::expected<bool, DiskError> WritableFile::copy_by_kernel(int from) const {
    if (::ioctl(fd_.get(), FICLONE, from) == 0) return true;
    for (;;) {
        // With null offsets each call moves both descriptors' positions, so the next one continues
        // there until 0 marks the end of `from`.
        const ssize_t n = ::copy_file_range(from, nullptr, fd_.get(), nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return true;
        if (n > 0 || errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return failed_now(DiskError::Action::Write, path_);
        }
        break;
    }
    // The kernel refused to copy between these files: both start over.
    if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(from, 0, SEEK_SET) < 0 || ::lseek(fd_.get(), 0, SEEK_SET) < 0) {
        return failed_now(DiskError::Action::Write, path_);
    }
    return false;
}

std::expected<void, DiskError> WritableFile::close() {
    // Taken out before the close, so that a failure can still name it.
    const std::filesystem::path path = std::exchange(path_, {});
    if (auto closed = fd_.close(); !closed) return failed(DiskError::Action::Write, path, closed.error());
    return {};
}

}  // namespace tavrins::platform
