#include "flush_strategy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "spread.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/write_recorder.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

namespace {

// From how many noted paths one flush of the file system may pay off: below
// it, single flushes cost next to nothing.
constexpr std::size_t kManyPaths = 512;
// Others' unwritten bytes a file-system flush may also wait for, at the least.
constexpr std::uint64_t kOthersBytesAllowed = std::uint64_t{64} << 20;
// The single flushes waiting on the disk at once.
constexpr unsigned kFlushThreads = 16;

std::error_code last_error() { return {errno, std::generic_category()}; }

enum class Kept : std::uint8_t { Bytes, Inode, Entries };

// Puts one file's bytes (or its inode) or one folder's entries on stable storage.
std::error_code flush_one(const std::string& path, Kept kept, WriteRecorder* recorder) {
    if (recorder != nullptr && recorder->fail_flush) {
        if (std::error_code injected = recorder->fail_flush(path)) return injected;
    }
    const bool folder = kept == Kept::Entries;
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (folder ? O_DIRECTORY : 0)));
    if (!fd) return last_error();
    // A file's size and blocks are flushed with its bytes; its times need
    // not be, and its mode only where it was set after them.
    if ((kept == Kept::Bytes ? ::fdatasync(fd.get()) : ::fsync(fd.get())) != 0) return last_error();
    return {};
}

// The bytes the whole machine holds that are not on a disk yet (dirty and
// under write-back), or none where the system does not say.
std::optional<std::uint64_t> unwritten_bytes_on_machine() {
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) return std::nullopt;
    std::uint64_t total = 0;
    int found = 0;
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "Dirty:" || key == "Writeback:") {
            total += kib * 1024;
            ++found;
        }
    }
    if (found != 2) return std::nullopt;
    return total;
}

// The folder that holds `path`'s entry; "." for a bare name.
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The devices the paths lie on, with one folder of each to open, and the
// bytes of the files.
std::vector<fs::path> one_folder_per_device(const NotedPaths& paths, std::uint64_t& file_bytes) {
    std::vector<fs::path> chosen;
    std::unordered_set<dev_t> seen;
    struct stat st {};
    for (const std::string& folder : paths.settled_folders()) {
        if (::stat(folder.c_str(), &st) == 0 && seen.insert(st.st_dev).second) chosen.emplace_back(folder);
    }
    file_bytes = 0;
    for (std::size_t i = 0; i < paths.file_count(); ++i) {
        const std::string file = paths.file_path(i);
        if (::stat(file.c_str(), &st) != 0) continue;
        file_bytes += static_cast<std::uint64_t>(st.st_size);
        if (seen.insert(st.st_dev).second) chosen.push_back(folder_of(file));
    }
    return chosen;
}

// One folder on each file system the paths lie on, when one flush of each
// is the quicker way to put them on the disk and waits for little of
// others'; none when single flushes are the better way.
std::vector<fs::path> file_systems_worth_one_flush(const NotedPaths& paths) {
    if (paths.file_count() + paths.settled_folders().size() < kManyPaths) return {};
    std::uint64_t ours = 0;
    std::vector<fs::path> per_device = one_folder_per_device(paths, ours);
    const auto unwritten = unwritten_bytes_on_machine();
    if (!unwritten) return {};
    const std::uint64_t others = *unwritten > ours ? *unwritten - ours : 0;
    if (others > std::max(kOthersBytesAllowed, ours / 2)) return {};
    return per_device;
}

template <class PathAt>
std::expected<void, DiskError> flush_all(std::size_t count, const PathAt& path_at, WriteRecorder* recorder,
                                         const std::function<Kept(std::size_t)>& kept_at) {
    std::vector<std::error_code> codes(count);
    run_spread(count, kFlushThreads, [&](std::size_t i) { codes[i] = flush_one(path_at(i), kept_at(i), recorder); });
    for (std::size_t i = 0; i < count; ++i) {
        if (codes[i]) return std::unexpected(DiskError{DiskError::Action::Flush, path_at(i), codes[i]});
    }
    return {};
}

}  // namespace

std::expected<FlushedBy, DiskError> flush_noted(const NotedPaths& paths, WriteRecorder* recorder) {
    // A test that fails single flushes sees each of them.
    const std::vector<fs::path> file_systems =
        recorder != nullptr && recorder->fail_flush ? std::vector<fs::path>{} : file_systems_worth_one_flush(paths);
    if (!file_systems.empty()) {
        for (const fs::path& folder : file_systems) {
            const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd || ::syncfs(fd.get()) != 0) {
                return std::unexpected(DiskError{DiskError::Action::Flush, folder, last_error()});
            }
        }
        return FlushedBy::FileSystems;
    }
    const auto file_path = [&](std::size_t i) { return paths.file_path(i); };
    if (auto flushed = flush_all(paths.file_count(), file_path, recorder,
                                 [&](std::size_t i) { return paths.keeps_whole_inode(i) ? Kept::Inode : Kept::Bytes; });
        !flushed) {
        return std::unexpected(flushed.error());
    }
    const std::vector<std::string>& folders = paths.settled_folders();
    if (auto flushed = flush_all(
            folders.size(), [&](std::size_t i) -> const std::string& { return folders[i]; }, recorder,
            [](std::size_t) { return Kept::Entries; });
        !flushed) {
        return std::unexpected(flushed.error());
    }
    return FlushedBy::SinglePaths;
}

}  // namespace tavrins::platform
