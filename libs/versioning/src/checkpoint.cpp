#include "tavrins/versioning/checkpoint.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/write_lock.hpp"

namespace tavrins::versioning {

using platform::is_blank;
namespace fs = std::filesystem;

namespace {

std::expected<void, VersioningError> refuse(std::string message) {
    return std::unexpected(VersioningError::invalid_layout(std::move(message)));
}

// The longest name a folder can have.
constexpr std::size_t kMaxFolderNameBytes = 255;

// Whether `id` can name one folder under `checkpoints`: not empty, "." or
// "..", no separator, and no NUL, at which the system would end the path,
// at the folder of another checkpoint.
bool is_plain_component(std::string_view id) {
    constexpr std::string_view kNeverInAName("/\\\0", 3);
    return !id.empty() && id != "." && id != ".." && id.size() <= kMaxFolderNameBytes &&
           id.find_first_of(kNeverInAName) == std::string_view::npos;
}

// What can be refused from the request alone, before anything is read or written.
std::expected<void, VersioningError> check_request(const NewCheckpoint& c) {
    struct stat st {};
    if (::stat(c.source_tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return refuse(fmt::format("source tree does not exist: {}", c.source_tree.string()));
    }
    // The manifest's folder is named by the id.
    if (!is_plain_component(c.checkpoint_id)) return refuse(fmt::format("invalid checkpoint id: {}", c.checkpoint_id));
    return {};
}

// The snapshot, the manifest and the log line, under the store's write lock.
std::expected<CreatedCheckpoint, VersioningError> write_checkpoint(const VersioningStore& store, NewCheckpoint c) {
    sweep_snapshot_builds(store);
    // The snapshot being replaced is the one most files are shared with.
    std::optional<std::string> share_from;
    if (c.pre) {
        if (auto previous = read_checkpoint_manifest(store, *c.pre)) share_from = std::move(previous->file_tree_ref);
    }
    auto fingerprint = snapshot_source_tree(store, c.source_tree, share_from);
    if (!fingerprint) return std::unexpected(fingerprint.error());

    const fs::path folder = layout_of(store).checkpoints / c.checkpoint_id;

    CheckpointManifest manifest{
        .id = c.checkpoint_id,
        .originating_device = c.originating_device,
        .device_sequence = c.device_sequence,
        .file_tree_ref = std::move(fingerprint->tree.ref),
        .structured_state_ref = std::move(c.structured_state_ref),
        .agent_memory_ref = std::move(c.agent_memory_ref),
        .thread_context_ref = std::move(c.thread_context_ref),
        .db_event_position = c.db_event_position,
        .schema_version = c.schema_version,
        .audit_refs = std::move(c.audit_refs),
    };
    // The snapshot was on the disk under its name when it was returned; the
    // manifest that names it reaches the disk before the log line that names
    // the checkpoint.
    platform::DurableChanges changes;
    if (auto written = write_record_file(changes, folder / store::kManifestName, folder / store::kManifestTemporaryName,
                                         wire::to_json_pretty(manifest));
        !written) {
        return std::unexpected(written.error());
    }
    if (auto flushed = detail::end_step(changes); !flushed) return std::unexpected(flushed.error());

    OplogEntry entry{
        .id = std::move(c.oplog_id),
        .parent = std::move(c.parent),
        .workspace = std::move(c.workspace_id),
        .originating_device = std::move(c.originating_device),
        .device_sequence = c.device_sequence,
        .kind = c.kind,
        .at_unix_millis = c.at_unix_millis,
        .pre = std::move(c.pre),
        .post = std::move(c.checkpoint_id),
        .audit_ref = std::move(c.audit_ref),
    };
    if (auto appended = append_oplog_entry(store, into_stored(entry)); !appended) {
        return std::unexpected(appended.error());
    }
    return CreatedCheckpoint{std::move(manifest), std::move(entry)};
}

}  // namespace

std::expected<std::uint64_t, VersioningError> next_device_sequence(const VersioningStore& store,
                                                                   std::string_view device) {
    if (is_blank(device))
        return std::unexpected(VersioningError::invalid_layout("checkpoint missing originating device"));
    auto entries = read_oplog(store);
    if (!entries) return std::unexpected(entries.error());
    std::uint64_t largest = 0;
    for (const StoredOplogEntry& entry : *entries) {
        if (entry.originating_device == device) largest = std::max(largest, entry.device_sequence);
    }
    return largest + 1;
}

std::expected<NextCheckpoint, VersioningError> reserve_next_checkpoint(const VersioningStore& store,
                                                                       std::string_view device) {
    // The sequence read and the append that makes it true must not
    // interleave with another writer of this store.
    StoreWriteLock lock = lock_store_writes(store);
    auto sequence = next_device_sequence(store, device);
    if (!sequence) return std::unexpected(sequence.error());
    return NextCheckpoint(std::move(lock), store, std::string(device), *sequence);
}

std::expected<CreatedCheckpoint, VersioningError> create_checkpoint(const VersioningStore& store, NewCheckpoint c) {
    if (auto valid = check_request(c); !valid) return std::unexpected(valid.error());
    auto next = reserve_next_checkpoint(store, c.originating_device);
    if (!next) return std::unexpected(next.error());
    if (c.device_sequence != next->sequence()) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("device sequence must increase for {}: expected {}, found {}",
                                                        c.originating_device, next->sequence(), c.device_sequence)));
    }
    return write_checkpoint(store, std::move(c));
}

std::expected<CreatedCheckpoint, VersioningError> create_checkpoint(NextCheckpoint next, NewCheckpoint c) {
    c.originating_device = std::move(next.device_);
    c.device_sequence = next.sequence_;
    if (auto valid = check_request(c); !valid) return std::unexpected(valid.error());
    return write_checkpoint(next.store_, std::move(c));
}

std::expected<CheckpointManifest, VersioningError> read_checkpoint_manifest(const VersioningStore& store,
                                                                            std::string_view checkpoint_id) {
    // The id is often text from the page, and becomes a path component here.
    // A NUL, at which the system would end the path, and a name longer than
    // any folder's name no checkpoint either, as an unknown id does, without
    // repeating what the id holds; any other id that cannot be one folder
    // name is refused by name before any path is formed.
    constexpr std::string_view kNul("\0", 1);
    if (checkpoint_id.find(kNul) != std::string_view::npos || checkpoint_id.size() > kMaxFolderNameBytes) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::no_such_file_or_directory),
                                                   layout_of(store).checkpoints));
    }
    if (!is_plain_component(checkpoint_id)) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("invalid checkpoint id: {}", checkpoint_id)));
    }
    return read_record_file<StoredCheckpointManifest>(layout_of(store).checkpoints / checkpoint_id /
                                                      store::kManifestName);
}

std::expected<void, VersioningError> validate_checkpoint_composite(const CheckpointManifest& m) {
    if (is_blank(m.originating_device)) return refuse(fmt::format("checkpoint {} missing originating device", m.id));
    if (m.device_sequence == 0) return refuse(fmt::format("checkpoint {} missing device sequence", m.id));
    const std::pair<const std::string*, std::string_view> references[] = {
        {&m.file_tree_ref, "file tree"},
        {&m.structured_state_ref, "structured state"},
        {&m.agent_memory_ref, "agent memory"},
        {&m.thread_context_ref, "thread context"},
    };
    for (const auto& [ref, what] : references) {
        if (is_blank(*ref)) return refuse(fmt::format("checkpoint {} missing composite {} ref", m.id, what));
    }
    if (m.schema_version == 0) return refuse(fmt::format("checkpoint {} missing composite schema version", m.id));
    if (m.audit_refs.empty()) return refuse(fmt::format("checkpoint {} missing composite audit refs", m.id));
    return {};
}

}  // namespace tavrins::versioning
