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
#include "tavrins/versioning/write_lock.hpp"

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

// A device's next checkpoint in one store, taken before its ids are made:
// the store's write lock is held from the reading of the sequence to the
// log line that uses it, so the ids built from `sequence()` name the next
// checkpoint however many writers the store has, and the log is read once
// for the whole checkpoint. Dropped unused, it writes nothing.
class NextCheckpoint {
public:
    [[nodiscard]] std::uint64_t sequence() const { return sequence_; }

private:
    friend std::expected<NextCheckpoint, VersioningError> reserve_next_checkpoint(const VersioningStore& store,
                                                                                  std::string_view device);
    friend std::expected<CreatedCheckpoint, VersioningError> create_checkpoint(NextCheckpoint next,
                                                                               NewCheckpoint checkpoint);
    NextCheckpoint(StoreWriteLock lock, VersioningStore store, std::string device, std::uint64_t sequence)
        : lock_(std::move(lock)), store_(std::move(store)), device_(std::move(device)), sequence_(sequence) {}

    StoreWriteLock lock_;
    VersioningStore store_;
    std::string device_;
    std::uint64_t sequence_ = 0;
};

// Waits for the store's other writers, then reads the device's next
// sequence, failing as next_device_sequence does.
[[nodiscard]] std::expected<NextCheckpoint, VersioningError> reserve_next_checkpoint(const VersioningStore& store,
                                                                                     std::string_view device);

// create_checkpoint for the reserved checkpoint: `checkpoint` is numbered
// with the reserved device and sequence, and the lock goes when it returns.
[[nodiscard]] std::expected<CreatedCheckpoint, VersioningError> create_checkpoint(NextCheckpoint next,
                                                                                  NewCheckpoint checkpoint);

// The manifest of one checkpoint, as stored. An id that cannot be one folder
// name (empty, "." or "..", with "/" or "\") is refused with `InvalidLayout`
// "invalid checkpoint id: {}"; one with a NUL or longer than 255 bytes fails
// as an unknown id does, with `Io` "No such file or directory". Neither
// opens anything.
[[nodiscard]] std::expected<CheckpointManifest, VersioningError> read_checkpoint_manifest(
    const VersioningStore& store, std::string_view checkpoint_id);

// Device, sequence, the four references, schema version and audit refs.
[[nodiscard]] std::expected<void, VersioningError> validate_checkpoint_composite(const CheckpointManifest& manifest);

}  // namespace tavrins::versioning
