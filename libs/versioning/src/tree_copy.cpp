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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "digest.hpp"
#include "durable_writes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/folder_removal.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tree_hash_stream.hpp"
#include "tree_io.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

unsigned copy_threads() {
    static const unsigned kThreads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    return kThreads;
}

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

std::expected<void, VersioningError> run_on_pool(
    std::size_t count, const std::function<std::expected<void, VersioningError>(std::size_t)>& work, unsigned most) {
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
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(most, 1u), count));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }
    if (first_error) return std::unexpected(*first_error);
    return {};
}

std::vector<std::size_t> folder_runs(std::size_t count, const std::function<std::string_view(std::size_t)>& path,
                                     std::size_t most) {
    std::vector<std::size_t> starts;
    std::string_view folder;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view here = folder_and_name(path(i)).first;
        if (starts.empty() || here != folder || i - starts.back() >= most) starts.push_back(i);
        folder = here;
    }
    starts.push_back(count);
    return starts;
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

std::expected<LevelListing, VersioningError> list_by_levels(const fs::path& root, const ClassifyEntry& classify) {
    LevelListing listing;
    std::vector<fs::path> level{fs::path{}};
    while (!level.empty()) {
        std::vector<std::vector<fs::path>> found_folders(level.size());
        std::vector<std::vector<fs::path>> found_files(level.size());
        auto listed = run_on_pool(level.size(), [&](std::size_t i) -> std::expected<void, VersioningError> {
            std::error_code ec;
            const fs::path folder = root / level[i];
            fs::directory_iterator it(folder, ec);
            if (ec) return std::unexpected(VersioningError::io(ec, folder));
            for (const fs::directory_iterator end; it != end; it.increment(ec)) {
                if (ec) return std::unexpected(VersioningError::io(ec, folder));
                const fs::path name = it->path().filename();
                const fs::file_status status = it->symlink_status(ec);
                // Gone since the folder was listed: the tree is what is there.
                if (ec == std::errc::no_such_file_or_directory) {
                    ec.clear();
                    continue;
                }
                if (ec) return std::unexpected(VersioningError::io(ec, folder / name));
                switch (classify(name, status)) {
                    case Listed::Skip:
                        break;
                    case Listed::Folder:
                        found_folders[i].push_back(level[i] / name);
                        break;
                    case Listed::File:
                        found_files[i].push_back(level[i] / name);
                        break;
                }
            }
            if (ec) return std::unexpected(VersioningError::io(ec, folder));
            return {};
        });
        if (!listed) return std::unexpected(listed.error());
        level.clear();
        for (std::size_t i = 0; i < found_folders.size(); ++i) {
            level.insert(level.end(), found_folders[i].begin(), found_folders[i].end());
            listing.files.insert(listing.files.end(), std::make_move_iterator(found_files[i].begin()),
                                 std::make_move_iterator(found_files[i].end()));
        }
        if (level.empty()) break;
        listing.folders.insert(listing.folders.end(), level.begin(), level.end());
        listing.level_ends.push_back(listing.folders.size());
    }
    return listing;
}

std::expected<void, VersioningError> make_listed_folders(platform::DurableChanges& changes, const fs::path& target,
                                                         const LevelListing& listing) {
    std::size_t begin = 0;
    for (const std::size_t end : listing.level_ends) {
        // One parent's new folders are made by one thread, through a handle
        // on the parent: made side by side, they would wait on its lock.
        const std::vector<std::size_t> runs = folder_runs(
            end - begin, [&](std::size_t i) -> std::string_view { return listing.folders[begin + i].native(); });
        auto made = run_on_pool(runs.size() - 1, [&](std::size_t run) -> std::expected<void, VersioningError> {
            FolderHandle parents(target);
            for (std::size_t i = runs[run]; i < runs[run + 1]; ++i) {
                const auto [parent, name] = folder_and_name(listing.folders[begin + i].native());
                const int parent_fd = parents.at(parent);
                if (parent_fd < 0) return std::unexpected(VersioningError::io_from_errno(parents.folder()));
                if (auto made = changes.make_folder_at(parent_fd, parents.folder(), name, 0755, true); !made) {
                    return std::unexpected(disk_error(made.error()));
                }
            }
            return {};
        });
        if (!made) return made;
        begin = end;
    }
    return {};
}

namespace {

// `folders` name folders below `root`, in the order of `modes.below`.
template <class Folder>
std::expected<void, VersioningError> set_modes_of(const fs::path& root, const std::vector<Folder>& folders,
                                                  const FolderModes& modes) {
    if (folders.size() != modes.below.size()) {
        return std::unexpected(VersioningError::invalid_layout(
            fmt::format("folder modes do not match the folders: {}", store::shown_path(root))));
    }
    const auto set = [](const fs::path& folder, std::uint32_t mode) -> std::expected<void, VersioningError> {
        if (::chmod(folder.c_str(), managed_folder_mode(mode)) != 0) {
            return std::unexpected(VersioningError::io_from_errno(folder));
        }
        return {};
    };
    if (auto below = run_on_pool(folders.size(), [&](std::size_t i) { return set(root / folders[i], modes.below[i]); });
        !below) {
        return below;
    }
    return set(root, modes.root);
}

}  // namespace

std::expected<void, VersioningError> set_folder_modes(const fs::path& root, const std::vector<fs::path>& folders,
                                                      const FolderModes& modes) {
    return set_modes_of(root, folders, modes);
}

std::expected<void, VersioningError> set_folder_modes(const fs::path& root, const std::vector<std::string>& folders,
                                                      const FolderModes& modes) {
    return set_modes_of(root, folders, modes);
}

std::expected<void, VersioningError> remove_tree(const fs::path& root) {
    // Never through a link: only what lies below `root` itself goes.
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(root));
    if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_a_directory), root));
    }
    auto listing = list_by_levels(root, [](const fs::path&, const fs::file_status& status) {
        return fs::is_directory(status) ? Listed::Folder : Listed::File;
    });
    if (!listing) return std::unexpected(listing.error());
    // A folder mounted below (a client's share bound into the copy, say) is
    // another file system's content: this quick removal gives way before it
    // removes anything, and the caller's careful one keeps the mount.
    const auto root_place = platform::mount_place_of(root);
    if (!root_place) return std::unexpected(VersioningError::io_from_errno(root));
    if (auto same_place =
            run_on_pool(listing->folders.size(),
                        [&](std::size_t i) -> std::expected<void, VersioningError> {
                            if (platform::mount_place_of(root / listing->folders[i]) == root_place) return {};
                            return std::unexpected(VersioningError::io(
                                std::make_error_code(std::errc::cross_device_link), root / listing->folders[i]));
                        });
        !same_place) {
        return same_place;
    }
    // Nothing waits for the removal to reach the disk: what a cut leaves of
    // it is swept again.
    platform::DurableChanges removal(platform::Flushing::None);
    const auto gone = [&](const fs::path& path) -> std::expected<void, VersioningError> {
        if (auto removed = removal.remove(path); !removed) return std::unexpected(disk_error(removed.error()));
        return {};
    };
    if (auto removed =
            run_on_pool(listing->files.size(), [&](std::size_t i) { return gone(root / listing->files[i]); });
        !removed) {
        return removed;
    }
    // The deepest folders first, each depth's side by side: every folder is
    // empty by the time it goes.
    for (std::size_t level = listing->level_ends.size(); level-- > 0;) {
        const std::size_t begin = level == 0 ? 0 : listing->level_ends[level - 1];
        auto removed = run_on_pool(listing->level_ends[level] - begin,
                                   [&](std::size_t i) { return gone(root / listing->folders[begin + i]); });
        if (!removed) return removed;
    }
    return gone(root);
}

std::expected<void, VersioningError> plan_copy(platform::DurableChanges& changes, const fs::path& source,
                                               const fs::path& target, const fs::path& relative,
                                               std::vector<CopyJob>& jobs, std::vector<fs::path>& files,
                                               std::vector<fs::path>* folders) {
    if (auto made = changes.make_folders(target / relative); !made) return std::unexpected(disk_error(made.error()));
    auto listing = list_by_levels(source / relative, [](const fs::path& name, const fs::file_status& status) {
        if (store::is_records_entry_name(name.native()) || fs::is_symlink(status)) return Listed::Skip;
        return fs::is_directory(status) ? Listed::Folder : Listed::File;
    });
    if (!listing) return std::unexpected(listing.error());
    const fs::path from = source / relative;
    const fs::path to = target / relative;
    if (auto made = make_listed_folders(changes, to, *listing); !made) return made;
    if (folders != nullptr) *folders = std::move(listing->folders);
    jobs.reserve(jobs.size() + listing->files.size());
    files.reserve(files.size() + listing->files.size());
    for (fs::path& file : listing->files) {
        jobs.push_back({from / file, to / file, std::nullopt});
        files.push_back(relative.empty() ? std::move(file) : relative / file);
    }
    return {};
}

}  // namespace detail

using namespace detail;

std::expected<void, VersioningError> copy_file_tree(const fs::path& source, const fs::path& target) {
    // A plain copy: its callers flush nothing of it.
    platform::DurableChanges changes(platform::Flushing::None);
    std::vector<CopyJob> jobs;
    std::vector<fs::path> files;
    if (auto planned = plan_copy(changes, source, target, {}, jobs, files); !planned) return planned;
    return run_on_pool(jobs.size(), [&](std::size_t i) { return copy_with_mode(changes, jobs[i]); });
}

std::expected<void, VersioningError> copy_snapshot_out(const VersioningStore& store, std::string_view file_tree_ref,
                                                       const fs::path& target) {
    return copy_snapshot_out_reusing(store, file_tree_ref, target, nullptr);
}

namespace {

// Makes `folders` (below `target`, in path order) a depth at a time, as
// make_listed_folders does.
std::expected<void, VersioningError> make_folders_by_depth(platform::DurableChanges& changes, const fs::path& target,
                                                           const std::vector<std::string>& folders) {
    const auto depth = [](const std::string& folder) { return std::count(folder.begin(), folder.end(), '/'); };
    std::vector<const std::string*> by_depth;
    by_depth.reserve(folders.size());
    for (const std::string& folder : folders) by_depth.push_back(&folder);
    // Stable: a depth's folders stay in path order, so one parent's stay together.
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [&](const std::string* a, const std::string* b) { return depth(*a) < depth(*b); });
    LevelListing levels;
    levels.folders.reserve(by_depth.size());
    for (std::size_t i = 0; i < by_depth.size(); ++i) {
        if (i > 0 && depth(*by_depth[i]) != depth(*by_depth[i - 1])) levels.level_ends.push_back(i);
        levels.folders.emplace_back(*by_depth[i]);
    }
    if (!by_depth.empty()) levels.level_ends.push_back(by_depth.size());
    return make_listed_folders(changes, target, levels);
}

// The plan of placing the snapshot at `snapshot` at `target`, with its
// folders made there. Each file is matched with what `manifest` records of
// it: both are in path order, so one merge pairs them.
std::expected<SnapshotPlan, VersioningError> plan_snapshot_out(platform::DurableChanges& changes,
                                                               const fs::path& snapshot, const fs::path& target,
                                                               const DigestManifest* manifest) {
    // A snapshot is listed as any tree is: ".tavrins" entries and links are
    // no part of it.
    auto scanned = scan_tree(snapshot);
    if (!scanned) return std::unexpected(scanned.error());
    if (auto made = changes.make_folders(target); !made) return std::unexpected(disk_error(made.error()));
    SnapshotPlan plan;
    plan.folders.reserve(scanned->folders.size());
    for (ScannedFolder& folder : scanned->folders) plan.folders.push_back(std::move(folder.relative));
    if (auto made = make_folders_by_depth(changes, target, plan.folders); !made) return std::unexpected(made.error());
    plan.files.reserve(scanned->files.size());
    std::optional<DigestManifest::Reader> entries;
    if (manifest != nullptr) entries = manifest->entries();
    DigestManifest::Entry entry;
    bool have_entry = entries && entries->next(entry);
    std::size_t recorded = 0;
    for (ScannedFile& file : scanned->files) {
        while (have_entry && scanned_path_less(entry.relative, file.relative)) have_entry = entries->next(entry);
        if (have_entry && entry.relative == file.relative) {
            plan.files.push_back({entry.relative, entry.mode & 07777, true, entry.size, entry.digest});
            ++recorded;
            continue;
        }
        // A file the manifest does not know (or a snapshot without one) is
        // only ever copied, writable by its owner.
        const std::string& name = plan.unrecorded_names.emplace_back(std::move(file.relative));
        plan.files.push_back({name, (file.stat.mode & 0777) | S_IWUSR, false, 0, {}});
    }
    plan.manifest_exact = manifest != nullptr && recorded == plan.files.size() && recorded == manifest->size();
    return plan;
}

CopyJob copy_job(const fs::path& snapshot, const fs::path& target, const PlannedFile& file) {
    return {snapshot / file.relative, target / file.relative, static_cast<mode_t>(file.mode)};
}

std::expected<void, VersioningError> place(platform::DurableChanges& changes, const fs::path& snapshot,
                                           const fs::path& target, const SnapshotPlan& plan, std::size_t i,
                                           const ReuseFile& reuse) {
    const PlannedFile& file = plan.files[i];
    if (reuse && file.recorded && reuse(i, file, target / file.relative)) return {};
    return copy_with_mode(changes, copy_job(snapshot, target, file));
}

}  // namespace

std::expected<void, VersioningError> detail::copy_snapshot_out_reusing(const VersioningStore& store,
                                                                       std::string_view file_tree_ref,
                                                                       const fs::path& target, const ReuseFile& reuse) {
    const fs::path snapshot = layout_of(store).file_trees / file_tree_ref;
    const std::optional<DigestManifest> manifest = read_digest_manifest(store, file_tree_ref);
    // A copy out of the store: its callers flush nothing of it.
    platform::DurableChanges changes(platform::Flushing::None);
    auto plan = plan_snapshot_out(changes, snapshot, target, manifest ? &*manifest : nullptr);
    if (!plan) return std::unexpected(plan.error());
    return run_on_pool(plan->files.size(),
                       [&](std::size_t i) { return place(changes, snapshot, target, *plan, i, reuse); });
}

namespace {

// Reads a stage back into the tree reference while it is being placed, on
// a thread of its own: each file once it is whole, in path order. Files the
// placing never gets to are given up, and the read then stops at the first.
class StageReadBack {
public:
    struct Result {
        std::string ref;
        std::vector<FileStat> read;        // each file's stat when it was read back
        std::vector<std::uint64_t> sizes;  // and the bytes read
        std::vector<HashResume> resumes;
    };

    StageReadBack(const SnapshotPlan& plan, const fs::path& target, const ReusedStream& reused)
        : plan_(plan), target_(target), reused_(reused), state_(plan.files.size()) {
        thread_ = std::jthread([this] { result_ = read_back(); });
    }

    // File `i` is whole at its place, or will never be.
    void placed(std::size_t i) { settle(i, kPlaced); }
    void given_up(std::size_t i) { settle(i, kGivenUp); }

    // Gives up every file not placed yet.
    void give_up_the_rest() {
        for (std::size_t i = 0; i < state_.size(); ++i) {
            int pending = kPending;
            if (state_[i].compare_exchange_strong(pending, kGivenUp)) state_[i].notify_one();
        }
    }

    StageReadBack(const StageReadBack&) = delete;
    StageReadBack& operator=(const StageReadBack&) = delete;
    // Never left waiting for a file nobody will place.
    ~StageReadBack() { give_up_the_rest(); }

    // Waits for the read to end: what it gave, or its first failure.
    std::expected<Result, VersioningError> finish() {
        thread_.join();
        return std::move(result_);
    }

private:
    enum : int { kPending = 0, kPlaced = 1, kGivenUp = 2 };

    void settle(std::size_t i, int state) {
        state_[i].store(state);
        state_[i].notify_one();
    }

    bool wait_placed(std::size_t i) {
        state_[i].wait(kPending);
        return state_[i].load() == kPlaced;
    }

    // The last resume of the reused tree before the first staged file that
    // is not that tree's own, waiting for each as it is placed: the stream
    // up to there is the cached one.
    const HashResume* resume_point() {
        if (reused_.cache == nullptr) return nullptr;
        const std::size_t count = plan_.files.size();
        const HashResume* resume = nullptr;
        for (const HashResume& at : reused_.cache->resumes) {
            std::size_t i = resume != nullptr ? resume->file : 0;
            while (i < at.file && i < count && wait_placed(i) && reused_.is_cached_file(i, plan_.files[i].relative))
                ++i;
            if (i < at.file) break;
            resume = &at;
        }
        return resume;
    }

    std::expected<Result, VersioningError> read_back() {
        const HashResume* resume = resume_point();
        auto stream = resume != nullptr ? TreeHashStream::resume_or_start(reused_.cache->resumes, resume)
                                        : TreeHashStream::start();
        if (!stream) return std::unexpected(stream.error());
        const std::size_t count = plan_.files.size();
        Result result{{}, std::vector<FileStat>(count), std::vector<std::uint64_t>(count), {}};
        // The files before the resume are the cached tree's own, as it recorded them.
        for (std::size_t i = 0; i < stream->first_file(); ++i) {
            result.read[i] = reused_.cache->files[i].stat;
            result.sizes[i] = reused_.cache->files[i].stat.size;
        }
        std::vector<std::string_view> paths;
        paths.reserve(count);
        for (const PlannedFile& file : plan_.files) paths.push_back(file.relative);
        const OrderedReadCallbacks callbacks{
            .ready = [&](std::size_t i) { return wait_placed(i); },
            .end_file =
                [&](std::size_t i, const FileRead& read) {
                    result.read[i] = read.opened;
                    result.sizes[i] = read.size;
                },
        };
        if (auto read = stream->read(target_, paths, callbacks); !read) return std::unexpected(read.error());
        result.ref = stream->finish();
        result.resumes = stream->take_resumes();
        return result;
    }

    const SnapshotPlan& plan_;
    const fs::path& target_;
    const ReusedStream& reused_;
    std::vector<std::atomic<int>> state_;
    std::expected<Result, VersioningError> result_;
    std::jthread thread_;  // last: it ends before anything it reads
};

// Places every file of `plan` (reused or copied), a run of a folder's files
// at a time, telling `read_back` of each; per file, whether `reuse` placed it.
std::expected<std::vector<unsigned char>, VersioningError> place_files(platform::DurableChanges& changes,
                                                                       const fs::path& snapshot, const fs::path& target,
                                                                       const SnapshotPlan& plan, const ReuseFile& reuse,
                                                                       StageReadBack& read_back) {
    // Runs short enough that a folder of many large files is still copied
    // side by side.
    constexpr std::size_t kFilesPerRun = 64;
    const std::size_t count = plan.files.size();
    std::vector<unsigned char> reused(count, 0);
    const std::vector<std::size_t> runs = folder_runs(
        count, [&](std::size_t i) { return plan.files[i].relative; }, kFilesPerRun);
    auto placed = run_on_pool(runs.size() - 1, [&](std::size_t run) -> std::expected<void, VersioningError> {
        for (std::size_t i = runs[run]; i < runs[run + 1]; ++i) {
            const PlannedFile& file = plan.files[i];
            if (reuse && file.recorded && reuse(i, file, target / file.relative)) {
                reused[i] = 1;
                read_back.placed(i);
                continue;
            }
            if (auto copied = copy_with_mode(changes, copy_job(snapshot, target, file)); !copied) {
                read_back.given_up(i);
                return copied;
            }
            read_back.placed(i);
        }
        return {};
    });
    // Whatever the pool did not get to is never placed: let the read stop.
    read_back.give_up_the_rest();
    if (!placed) return std::unexpected(placed.error());
    return reused;
}

}  // namespace

std::expected<StagedSnapshot, VersioningError> detail::stage_snapshot(
    platform::DurableChanges& changes, const VersioningStore& store, std::string_view file_tree_ref,
    const DigestManifest* manifest, const fs::path& target, const ReuseFile& reuse, const ReusedStream& reused,
    const std::function<std::expected<void, VersioningError>()>& once_placed) {
    const fs::path snapshot = layout_of(store).file_trees / file_tree_ref;
    auto plan = plan_snapshot_out(changes, snapshot, target, manifest);
    if (!plan) return std::unexpected(plan.error());
    StageReadBack read_back(*plan, target, reused);
    auto placed = place_files(changes, snapshot, target, *plan, reuse, read_back);
    const std::expected<void, VersioningError> after = placed ? once_placed() : std::expected<void, VersioningError>{};
    auto read = read_back.finish();
    if (!placed) return std::unexpected(placed.error());
    if (!after) return std::unexpected(after.error());
    if (!read) return std::unexpected(read.error());
    return StagedSnapshot{
        .ref = std::move(read->ref),
        .plan = std::move(*plan),
        .read = std::move(read->read),
        .sizes = std::move(read->sizes),
        .reused = std::move(*placed),
        .resumes = std::move(read->resumes),
    };
}

std::expected<LevelListing, VersioningError> detail::make_folder_copy(platform::DurableChanges& changes,
                                                                      const fs::path& source, const fs::path& target,
                                                                      std::span<const std::string_view> left_out) {
    // The copy's own entry is noted even where the folder was made before.
    auto made = changes.make_folders(target.parent_path());
    if (made) made = changes.make_folder(target, 0755, true);
    if (!made) return std::unexpected(disk_error(made.error()));
    auto listing = list_by_levels(source, [&](const fs::path& name, const fs::file_status& status) {
        if (std::find(left_out.begin(), left_out.end(), name.native()) != left_out.end()) return Listed::Skip;
        if (fs::is_directory(status)) return Listed::Folder;
        return fs::is_regular_file(status) ? Listed::File : Listed::Skip;
    });
    if (!listing) return std::unexpected(listing.error());
    if (auto listed = make_listed_folders(changes, target, *listing); !listed) return std::unexpected(listed.error());
    return listing;
}

}  // namespace tavrins::versioning
