#include "durable_writes.hpp"

namespace tavrins::versioning::detail {

VersioningError disk_error(const platform::DiskError& error) { return VersioningError::io(error.code, error.path); }

std::expected<void, VersioningError> flush(platform::DurableChanges& changes) { return on_disk(changes.flush()); }

}  // namespace tavrins::versioning::detail
