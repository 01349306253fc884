// Checkpoints made by this installation, and the short hash that turns free
// text into a fixed-width piece of their ids.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/workspace_context.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::versioning {

inline constexpr std::string_view LOCAL_DEVICE_ID = "device-local-install";

// The 64-bit FNV-1a hash of the text's bytes as 16 lowercase hex digits.
[[nodiscard]] std::string fnv1a64_hex(std::string_view text);

// Records the workspace's managed source as the checkpoint
// "<workspace>-<base>-<millis>-<sequence>" of this device, kind ManualEdit,
// with the workspace's current checkpoint as `pre`. Every failure is the
// internal error "versioning error: {}", or the clock's own error.
[[nodiscard]] std::expected<CreatedCheckpoint, wire::IpcErrorDto> create_local_checkpoint(
    const VersioningStore& store, const WorkspaceCheckpointContext& workspace, std::string_view base,
    const UnixMillisClock& now_ms);

}  // namespace tavrins::versioning
