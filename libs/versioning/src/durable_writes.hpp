#pragma once
// How a versioning call's writes reach the disk: through
// platform::DurableChanges, whose header states the rule, in the store's
// order of steps. A snapshot's files and folders (or a restore's stage, or a
// new managed copy) are one step; the snapshot's digest manifest and its
// name the next; then the records that name it (the checkpoint manifest, a
// save point or archive record); then the operation log line, which its
// append flushes itself; only then does the caller write its row and answer.
//
// Left unflushed on purpose: the store-wide digest index (each of its
// entries is a hint whose bytes are compared before a file is shared, so a
// lost, torn or stale one only costs a copy) and the tree stat cache (it
// ends with a checksum and reads as absent when torn, and it vouches only
// for a file whose device, inode, size, mode and both times are all as it
// recorded; a lost one only costs a read).

#include <expected>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning::detail {

// A failed change to the disk as the store's error, naming its path.
[[nodiscard]] VersioningError disk_error(const platform::DiskError& error);

// Ends a step: what `changes` noted is on the disk.
[[nodiscard]] std::expected<void, VersioningError> end_step(platform::DurableChanges& changes);

// What a change of the unit answered, with a failure as the store's error.
template <class T>
[[nodiscard]] std::expected<T, VersioningError> as_versioning_error(std::expected<T, platform::DiskError> done) {
    if (!done) return std::unexpected(disk_error(done.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*done);
    }
}

}  // namespace tavrins::versioning::detail
