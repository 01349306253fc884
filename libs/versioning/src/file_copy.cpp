#include "tree_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "digest.hpp"
#include "durable_writes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

namespace {

// Each run of bytes read also goes into `sha256`, when given, before it is written.
std::expected<void, VersioningError> copy_bytes_by_reading(int from, int to, const fs::path& from_path,
                                                           const fs::path& to_path, EVP_MD_CTX* sha256 = nullptr) {
    std::array<char, 65536> buffer{};
    for (;;) {
        auto n = read_up_to(from, buffer.data(), buffer.size(), from_path);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return {};
        if (sha256 != nullptr) feed(sha256, {buffer.data(), *n});
        std::size_t done = 0;
        while (done < *n) {
            const ssize_t w = ::write(to, buffer.data() + done, *n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(VersioningError::io_from_errno(to_path));
            }
            done += static_cast<std::size_t>(w);
        }
    }
}

}  // namespace

std::expected<void, VersioningError> copy_content(int from, int to, bool regular, const fs::path& from_path,
                                                  const fs::path& to_path) {
    if (!regular) return copy_bytes_by_reading(from, to, from_path, to_path);
    if (::ioctl(to, FICLONE, from) == 0) return {};
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return {};
        if (n > 0 || errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return std::unexpected(VersioningError::io_from_errno(to_path));
        }
        break;
    }
    // The kernel refused to copy between these files; start over by reading.
    if (::ftruncate(to, 0) != 0 || ::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0) {
        return std::unexpected(VersioningError::io_from_errno(to_path));
    }
    return copy_bytes_by_reading(from, to, from_path, to_path);
}

namespace {

// Both ends of a copy, open: the source as listed, the target made writable
// by its owner until the copy is whole.
struct CopyEnds {
    platform::Fd from;
    platform::WritableFile to;
    mode_t mode = 0;  // the target's, once whole
    bool regular = false;
};

std::expected<CopyEnds, VersioningError> open_copy_ends(platform::DurableChanges& changes, const CopyJob& job) {
    auto from = open_for_reading(job.from);
    if (!from) return std::unexpected(from.error());
    struct stat st {};
    if (::fstat(from->get(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(job.from));
    const mode_t mode = job.mode.value_or(st.st_mode & 0777);
    auto to = changes.make_file(job.to, mode | S_IWUSR, platform::IfThere::Empty);
    if (!to) return std::unexpected(disk_error(to.error()));
    return CopyEnds{std::move(*from), std::move(*to), mode, S_ISREG(st.st_mode)};
}

std::expected<void, VersioningError> close_copy(CopyEnds& ends, const CopyJob& job) {
    if (::fchmod(ends.to.descriptor(), ends.mode) != 0) return std::unexpected(VersioningError::io_from_errno(job.to));
    if (auto closed = ends.to.close(); !closed) return std::unexpected(disk_error(closed.error()));
    return {};
}

}  // namespace

std::expected<void, VersioningError> copy_with_mode(platform::DurableChanges& changes, const CopyJob& job) {
    auto ends = open_copy_ends(changes, job);
    if (!ends) return std::unexpected(ends.error());
    if (auto r = copy_content(ends->from.get(), ends->to.descriptor(), ends->regular, job.from, job.to); !r) return r;
    return close_copy(*ends, job);
}

std::expected<FileDigest, VersioningError> copy_with_digest(platform::DurableChanges& changes, const CopyJob& job) {
    auto ends = open_copy_ends(changes, job);
    if (!ends) return std::unexpected(ends.error());
    auto sha256 = start_digest(EVP_sha256());
    if (!sha256) return std::unexpected(sha256.error());
    if (auto r = copy_bytes_by_reading(ends->from.get(), ends->to.descriptor(), job.from, job.to, sha256->get()); !r) {
        return std::unexpected(r.error());
    }
    if (auto closed = close_copy(*ends, job); !closed) return std::unexpected(closed.error());
    return finish_file_digest(sha256->get());
}

}  // namespace detail

}  // namespace tavrins::versioning
