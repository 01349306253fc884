// Removing trees that a restore replaced, off the restoring call's time:
// one owner per program, shared by every caller of restore_checkpoint. It
// decides when a tree goes, not how: each goes by the one removal of a tree
// (platform::DurableChanges::remove_tree), noting nothing for a flush.
//
// A replaced tree is handed over only under a name of its own inside the
// store's versioning folder (`replaced_tree_path`), which no later restore,
// apply or checkpoint ever uses, and only once it shares no file with the
// managed copy; so a removal never races the next operation on the same
// workspace, and the operation never waits for it. What a killed process
// left under such a name is found by `sweep_replaced_trees` at the next start.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

class TreeRemoval {
public:
    TreeRemoval();
    // Removes everything handed over before it returns.
    ~TreeRemoval();
    TreeRemoval(const TreeRemoval&) = delete;
    TreeRemoval& operator=(const TreeRemoval&) = delete;

    // Removes `folder` with everything below it, later, on the owner's own
    // thread; a failure is reported on standard error and the folder stays
    // for the next start's sweep.
    void remove_later(std::filesystem::path folder);

    // Waits until every folder handed over so far is gone (or failed).
    void wait_idle();

private:
    void run(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::filesystem::path> queue_;
    std::size_t busy_ = 0;  // handed over and not yet done
    std::jthread worker_;
};

// A fresh name for a replaced tree of `store`, never used before; every
// such name begins with the layout's store::kRestoreReplacedPrefix, and
// nothing else's does.
[[nodiscard]] std::expected<std::filesystem::path, VersioningError> replaced_tree_path(const VersioningStore& store);

// Hands every replaced tree a killed process left in `store` to `removal`.
// Only for a start, before anything restores into the store.
void sweep_replaced_trees(const VersioningStore& store, TreeRemoval& removal);

}  // namespace tavrins::versioning
