/*
 * Deletes folders on one background thread, so that callers only queue them. remove_later and run
 * share the queue and the busy count under the mutex, and one condition variable wakes both the
 * worker and those in wait_idle. Replaced trees get a prefixed name under the versioning root, by
 * which a later sweep finds and queues the ones left behind.
 */
#include "tavrins/versioning/tree_removal.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

TreeRemoval::TreeRemoval() : worker_([this](const std::stop_token& stop) { run(stop); }) {}

TreeRemoval::~TreeRemoval() {
    // Blocks until the queued removals have been tried, while the worker still runs.
    wait_idle();
    worker_.request_stop();
    changed_.notify_all();
}

void TreeRemoval::remove_later(fs::path folder) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(folder));
        // Counts folders queued or being removed: with two queued it goes 2, 1, 0, and queue_ is
        // already empty while the second is being deleted.
        ++busy_;
    }
    changed_.notify_all();
}

void TreeRemoval::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return busy_ == 0; });
}

void TreeRemoval::run(const std::stop_token& stop) {
    for (;;) {
        fs::path folder;
        {
            std::unique_lock lock(mutex_);
            // False only when a stop was requested and the queue is empty.
            if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            folder = std::move(queue_.front());
            queue_.pop_front();
        }
        // Nothing waits for the removal to reach the disk: what a cut leaves
        // of it is swept again. A folder mounted below stays.
        platform::DurableChanges removal(platform::Flushing::None);
        if (auto removed = removal.remove_tree(folder); !removed) {
            platform::log_line("tavrins: could not remove the replaced tree {}: {}", folder.string(),
                               removed.error().code.message());
        }
        {
            const std::lock_guard lock(mutex_);
            // Counted down after a failed removal too, or wait_idle would never return.
            --busy_;
        }
        changed_.notify_all();
    }
}

std::expected<fs::path, VersioningError> replaced_tree_path(const VersioningStore& store) {
    auto name = platform::random_name(store::kRestoreReplacedPrefix);
    if (!name) return std::unexpected(VersioningError::io(name.error().code));
    return store.versioning_root / *name;
}

void sweep_replaced_trees(const VersioningStore& store, TreeRemoval& removal) {
    std::error_code ec;
    for (fs::directory_iterator it(store.versioning_root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().native().starts_with(store::kRestoreReplacedPrefix)) continue;
        std::error_code kind;
        // is_directory follows links, so links are ruled out first.
        if (it->is_symlink(kind) || !it->is_directory(kind)) continue;
        removal.remove_later(it->path());
    }
}

}  // namespace tavrins::versioning
