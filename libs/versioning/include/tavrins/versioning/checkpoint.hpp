// Checkpoints: a snapshot of a folder, a manifest naming it, and one line of
// the operation log recording the operation that produced it.
//
// Each device numbers its checkpoints 1, 2, 3, ... without gaps, as the log
// records them; a checkpoint whose number is not the device's next is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

struct NewCheckpoint {
    std::string checkpoint_id;
    std::string oplog_id;
    std::string workspace_id;
    std::string originating_device;
    std::string audit_ref;
    std::filesystem::path source_tree;
    std::string structured_state_ref;
    std::string agent_memory_ref;
    std::string thread_context_ref;
    std::vector<std::string> audit_refs;
    std::optional<std::string> parent;
    std::optional<std::string> pre;
    std::uint64_t device_sequence = 0;
    std::int64_t at_unix_millis = 0;
    std::uint64_t db_event_position = 0;
    std::uint32_t schema_version = 0;
    OplogKind kind = OplogKind::ManualEdit;
};

struct CreatedCheckpoint {
    CheckpointManifest manifest;
    OplogEntry oplog_entry;
};

// Snapshots `source_tree` (reusing a snapshot of the same content), writes
// the manifest and appends the log line, in that order. A failure part-way
// leaves what was done; a manifest without a log line keeps the device's
// next sequence unchanged, so the same request can simply be retried.
[[nodiscard]] std::expected<CreatedCheckpoint, VersioningError> create_checkpoint(const VersioningStore& store,
                                                                                  NewCheckpoint checkpoint);

// One more than the device's largest sequence in the log; 1 without a log.
[[nodiscard]] std::expected<std::uint64_t, VersioningError> next_device_sequence(const VersioningStore& store,
                                                                                 std::string_view device);

// The manifest of one checkpoint, as stored. The id must be one plain path
// component.
[[nodiscard]] std::expected<CheckpointManifest, VersioningError> read_checkpoint_manifest(
    const VersioningStore& store, std::string_view checkpoint_id);

// Device, sequence, the four references, schema version and audit refs.
[[nodiscard]] std::expected<void, VersioningError> validate_checkpoint_composite(const CheckpointManifest& manifest);

}  // namespace tavrins::versioning
