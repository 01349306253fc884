#include "tree_copy.hpp"

#include <sys/stat.h>

#include <array>

#include "digest.hpp"
#include "durable_writes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

namespace {

// Each run of bytes read also goes into `sha256`, when given, before it is written.
std::expected<void, VersioningError> copy_bytes_by_reading(int from, const platform::WritableFile& to,
                                                           const fs::path& from_path, EVP_MD_CTX* sha256 = nullptr) {
    std::array<char, 65536> buffer{};
    for (;;) {
        auto n = read_up_to(from, buffer.data(), buffer.size(), from_path);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return {};
        if (sha256 != nullptr) feed(sha256, {buffer.data(), *n});
        if (auto written = to.write({buffer.data(), *n}); !written) return std::unexpected(disk_error(written.error()));
    }
}

}  // namespace

std::expected<void, VersioningError> copy_content(int from, const platform::WritableFile& to, bool regular,
                                                  const fs::path& from_path) {
    if (regular) {
        auto copied = to.copy_by_kernel(from);
        if (!copied) return std::unexpected(disk_error(copied.error()));
        if (*copied) return {};
    }
    // Not a regular file, or the kernel refused to copy between these files.
    return copy_bytes_by_reading(from, to, from_path);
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
    auto to = changes.make_file(job.to, mode | S_IWUSR, platform::ExistingFile::Empty);
    if (!to) return std::unexpected(disk_error(to.error()));
    return CopyEnds{std::move(*from), std::move(*to), mode, S_ISREG(st.st_mode)};
}

// The target's mode once its bytes are whole, kept by the step's flush.
std::expected<void, VersioningError> close_copy(platform::DurableChanges& changes, CopyEnds& ends) {
    if (auto set = changes.set_mode(ends.to, ends.mode); !set) return std::unexpected(disk_error(set.error()));
    if (auto closed = ends.to.close(); !closed) return std::unexpected(disk_error(closed.error()));
    return {};
}

}  // namespace

std::expected<void, VersioningError> copy_with_mode(platform::DurableChanges& changes, const CopyJob& job) {
    auto ends = open_copy_ends(changes, job);
    if (!ends) return std::unexpected(ends.error());
    if (auto r = copy_content(ends->from.get(), ends->to, ends->regular, job.from); !r) return r;
    return close_copy(changes, *ends);
}

std::expected<FileDigest, VersioningError> copy_with_digest(platform::DurableChanges& changes, const CopyJob& job) {
    auto ends = open_copy_ends(changes, job);
    if (!ends) return std::unexpected(ends.error());
    auto sha256 = start_digest(EVP_sha256());
    if (!sha256) return std::unexpected(sha256.error());
    if (auto r = copy_bytes_by_reading(ends->from.get(), ends->to, job.from, sha256->get()); !r) {
        return std::unexpected(r.error());
    }
    if (auto closed = close_copy(changes, *ends); !closed) return std::unexpected(closed.error());
    return finish_file_digest(sha256->get());
}

}  // namespace detail

}  // namespace tavrins::versioning
