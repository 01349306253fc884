#include "tree_copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "tavrins/platform/fd.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {
namespace {

constexpr unsigned kCopyThreads = 4;

std::expected<void, VersioningError> copy_bytes_by_reading(int from, int to) {
    std::array<char, 65536> buffer{};
    for (;;) {
        auto n = read_up_to(from, buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return {};
        std::size_t done = 0;
        while (done < *n) {
            const ssize_t w = ::write(to, buffer.data() + done, *n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(VersioningError::io_from_errno());
            }
            done += static_cast<std::size_t>(w);
        }
    }
}

}  // namespace

std::expected<void, VersioningError> copy_content(int from, int to, bool regular) {
    if (!regular) return copy_bytes_by_reading(from, to);
    if (::ioctl(to, FICLONE, from) == 0) return {};
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return {};
        if (n > 0 || errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return std::unexpected(VersioningError::io_from_errno());
        }
        break;
    }
    // The kernel refused to copy between these files; start over by reading.
    if (::ftruncate(to, 0) != 0 || ::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0) {
        return std::unexpected(VersioningError::io_from_errno());
    }
    return copy_bytes_by_reading(from, to);
}

std::expected<void, VersioningError> run_on_pool(
    std::size_t count, const std::function<std::expected<void, VersioningError>(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex first_error_mutex;
    std::optional<VersioningError> first_error;
    const auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || failed.load()) return;
            if (auto done = work(i); !done) {
                const std::lock_guard lock(first_error_mutex);
                if (!first_error) first_error = done.error();
                failed = true;
                return;
            }
        }
    };
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(kCopyThreads, count));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }
    if (first_error) return std::unexpected(*first_error);
    return {};
}

std::expected<void, VersioningError> copy_with_mode(const CopyJob& job) {
    auto from = open_for_reading(job.from);
    if (!from) return std::unexpected(from.error());
    struct stat st {};
    if (::fstat(from->get(), &st) != 0) return std::unexpected(VersioningError::io_from_errno());
    const mode_t mode = job.mode.value_or(st.st_mode & 0777);
    platform::Fd to(::open(job.to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode | S_IWUSR));
    if (!to) return std::unexpected(VersioningError::io_from_errno());
    if (auto r = copy_content(from->get(), to.get(), S_ISREG(st.st_mode)); !r) return r;
    if (::fchmod(to.get(), mode) != 0) return std::unexpected(VersioningError::io_from_errno());
    if (auto closed = to.close(); !closed) return std::unexpected(VersioningError::io(closed.error()));
    return {};
}

std::expected<void, VersioningError> plan_copy(const fs::path& source, const fs::path& target, const fs::path& relative,
                                               std::vector<CopyJob>& jobs, std::vector<fs::path>& files) {
    std::error_code ec;
    fs::create_directories(target / relative, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    return for_each_entry(source / relative,
                          [&](const fs::path& path, EntryKind kind) -> std::expected<void, VersioningError> {
                              const fs::path entry = relative / path.filename();
                              if (kind == EntryKind::Folder) return plan_copy(source, target, entry, jobs, files);
                              jobs.push_back({path, target / entry, std::nullopt});
                              files.push_back(entry);
                              return {};
                          });
}

}  // namespace detail

using namespace detail;

std::expected<void, VersioningError> copy_file_tree(const fs::path& source, const fs::path& target) {
    std::vector<CopyJob> jobs;
    std::vector<fs::path> files;
    if (auto planned = plan_copy(source, target, {}, jobs, files); !planned) return planned;
    return run_on_pool(jobs.size(), [&](std::size_t i) { return copy_with_mode(jobs[i]); });
}

std::expected<void, VersioningError> copy_snapshot_out(const VersioningStore& store, std::string_view file_tree_ref,
                                                       const fs::path& target) {
    const fs::path snapshot = layout_of(store).file_trees / file_tree_ref;
    std::vector<CopyJob> jobs;
    std::vector<fs::path> files;
    if (auto planned = plan_copy(snapshot, target, {}, jobs, files); !planned) return planned;
    std::unordered_map<std::string, std::uint32_t> modes;
    if (auto recorded = read_tree_digests(store, file_tree_ref)) {
        for (const DigestedFile& file : *recorded) modes.emplace(file.relative.native(), file.mode);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (const auto found = modes.find(files[i].native()); found != modes.end()) {
            jobs[i].mode = static_cast<mode_t>(found->second & 07777);
            continue;
        }
        struct stat st {};
        if (::lstat(jobs[i].from.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno());
        jobs[i].mode = (st.st_mode & 0777) | S_IWUSR;
    }
    return run_on_pool(jobs.size(), [&](std::size_t i) { return copy_with_mode(jobs[i]); });
}

}  // namespace tavrins::versioning
