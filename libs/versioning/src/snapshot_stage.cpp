#include "tree_copy.hpp"

#include <atomic>
#include <thread>
#include <utility>

#include "snapshot_plan.hpp"
#include "tree_hash_stream.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;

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

}  // namespace tavrins::versioning
