// Checkpoints made by this installation.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/workspace_context.hpp"

namespace tavrins::versioning {

inline constexpr std::string_view LOCAL_DEVICE_ID = "device-local-install";

// A local checkpoint fails in the versioning store or at the clock. The two
// stay apart because they reach the page apart: a store failure inside
// "versioning error: {}", the clock's failure in its own words.
using LocalCheckpointError = std::variant<VersioningError, platform::PlatformError>;

// Records the workspace's managed source as the checkpoint
// "<workspace>-<base>-<millis>-<sequence>" of this device, kind ManualEdit,
// with the workspace's current checkpoint as `pre`. The device sequence is
// read before the clock, and nothing is written before both are known; the
// store's other writers wait from the sequence to the log line.
[[nodiscard]] std::expected<CreatedCheckpoint, LocalCheckpointError> create_local_checkpoint(
    const VersioningStore& store, const WorkspaceCheckpointContext& workspace, std::string_view base,
    const UnixMillisClock& now_ms);

}  // namespace tavrins::versioning
