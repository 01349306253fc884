/*
 * Turns failed disk changes into the store's error type, keeping code and path, and flushes at a
 * step's end.
 */
#include "durable_writes.hpp"

namespace tavrins::versioning::detail {

VersioningError disk_error(const platform::DiskError& error) { return VersioningError::io(error.code, error.path); }

std::expected<void, VersioningError> end_step(platform::DurableChanges& changes) {
    return as_versioning_error(changes.flush());
}

}  // namespace tavrins::versioning::detail
