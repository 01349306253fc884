/*
 * Shares indexed work among a few threads that draw from one counter, and cuts a path list into
 * runs of neighbours in the same folder.
 */
#include "tree_copy.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

unsigned copy_threads() {
    // hardware_concurrency may give 0 when unknown; the clamp turns that into 2.
    static const unsigned kThreads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    return kThreads;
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
    // The caller is one of the threads: most 4 and count 3 start two more.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(most, 1u), count));
    {
        // Leaving this block joins the threads, so first_error is read below without the lock.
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
    // Views the previous path's text, which must outlive the next call of path.
    std::string_view folder;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view here = folder_and_name(path(i)).first;
        // With most 2, folders a, a, a, b give 0, 2, 3 and the closing 4.
        if (starts.empty() || here != folder || i - starts.back() >= most) starts.push_back(i);
        folder = here;
    }
    starts.push_back(count);
    return starts;
}

}  // namespace detail

}  // namespace tavrins::versioning
