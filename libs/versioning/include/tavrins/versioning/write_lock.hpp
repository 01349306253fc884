// Serialises the writers of one versioning store within this process.
//
// The sequence check of a checkpoint, the append of its log line, a save
// point's check-then-write and the fixed staging folders of a restore are
// all read-then-write steps; two threads interleaving them would duplicate a
// sequence or clobber each other's stage. Stores of different workspaces
// never wait on each other.
#pragma once

#include <memory>
#include <mutex>

#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

class StoreWriteLock {
public:
    explicit StoreWriteLock(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

private:
    std::shared_ptr<std::mutex> mutex_;  // kept alive for as long as it is held
    std::unique_lock<std::mutex> lock_;
};

// Blocks until no other writer of the same store (by its absolute versioning
// root) holds the lock. Not re-entrant.
[[nodiscard]] StoreWriteLock lock_store_writes(const VersioningStore& store);

}  // namespace tavrins::versioning
