/*
 * Keeps one record file per archived workspace, each naming a checkpoint; archiving copies no
 * tree. A new record is written as Archived once its checkpoint's manifest has been read and found
 * complete. Recovery reads the record and the manifest again, restores that checkpoint to the
 * target and then writes the record anew as Recovered. Listing reads the folder itself, so the
 * files are the only index of the archives.
 */
#include "tavrins/versioning/archive.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/write_lock.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace {

// A manifest can be read without error and still lack a reference or a sequence, so both checks
// must pass. Creation and recovery each call this, since the files may have changed between the
// two.
std::expected<CheckpointManifest, VersioningError> complete_manifest(const VersioningStore& store,
                                                                     std::string_view checkpoint_id) {
    auto manifest = read_checkpoint_manifest(store, checkpoint_id);
    if (!manifest) return std::unexpected(manifest.error());
    if (auto complete = validate_checkpoint_composite(*manifest); !complete) return std::unexpected(complete.error());
    return manifest;
}

// Folders, links and anything else that is not a plain file (a named pipe
// would block the listing) are no records.
std::expected<bool, VersioningError> is_record_file(const fs::directory_entry& entry) {
    struct stat st {};
    // `lstat` does not follow links, so a link to a record is seen as a link and skipped. A file
    // that vanishes after the folder named it is an error here, not a skip.
    if (::lstat(entry.path().c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(entry.path()));
    return S_ISREG(st.st_mode) && entry.path().extension() == store::kRecordSuffix;
}

std::expected<WorkspaceArchiveRecord, VersioningError> read_record_at(const fs::path& path) {
    auto stored = read_record_file<StoredWorkspaceArchiveRecord>(path);
    if (!stored) return std::unexpected(stored.error());
    return from_stored(*stored);
}

}  // namespace

// The id follows from the checkpoint alone: "cp1" gives "cp1-archive". Archiving the same
// checkpoint again under this id therefore meets the first record in `create_workspace_archive`.
std::string workspace_archive_id(std::string_view checkpoint_id) { return fmt::format("{}-archive", checkpoint_id); }

// Repeating a request is harmless: the stored record comes back as it stands and the new label,
// reason, time and audit reference are dropped. The record returned may thus already be Recovered.
std::expected<WorkspaceArchiveRecord, VersioningError> create_workspace_archive(const VersioningStore& store,
                                                                                NewWorkspaceArchive archive) {
    if (auto id = validate_workspace_archive_id(archive.archive_id); !id) return std::unexpected(id.error());
    if (auto label = validate_workspace_archive_label(archive.label); !label) return std::unexpected(label.error());
    // Must come before the moves below, which take the checkpoint id out of `archive`.
    if (auto manifest = complete_manifest(store, archive.checkpoint_id); !manifest) {
        return std::unexpected(manifest.error());
    }
    WorkspaceArchiveRecord record{
        .archive_id = std::move(archive.archive_id),
        .workspace_id = std::move(archive.workspace_id),
        .checkpoint_id = std::move(archive.checkpoint_id),
        .oplog_id = std::move(archive.oplog_id),
        .at_unix_millis = archive.at_unix_millis,
        .audit_ref = std::move(archive.audit_ref),
        .reason = archive.reason,
        .label = std::move(archive.label),
        .state = WorkspaceArchiveState::Archived,
        .recovered_at_unix_millis = std::nullopt,
        .recovered_audit_ref = std::nullopt,
    };
    auto path = workspace_archive_record_path(store, record.archive_id);
    if (!path) return std::unexpected(path.error());

    // The look for an existing record and the write that follows belong together.
    const StoreWriteLock lock = lock_store_writes(store);
    // The lock is held until the function returns and is not re-entrant, so nothing called from
    // here on may take it for this store.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        if (auto written = store_workspace_archive_record(*path, into_stored(record)); !written) {
            return std::unexpected(written.error());
        }
        return record;
    }
    auto existing = read_workspace_archive(store, record.archive_id);
    if (!existing) return std::unexpected(existing.error());
    // Only the workspace and the checkpoint decide whether an existing record is the same archive;
    // a difference in any other field is accepted.
    if (existing->checkpoint_id != record.checkpoint_id || existing->workspace_id != record.workspace_id) {
        return std::unexpected(VersioningError::invalid_layout(fmt::format(
            "workspace archive id already targets a different workspace/checkpoint: {}", record.archive_id)));
    }
    return std::move(*existing);
}

// Takes no lock and does not look at what already stands at `path`: whether a record may be
// written there is for the caller to settle first.
std::expected<void, VersioningError> store_workspace_archive_record(const fs::path& path,
                                                                    const StoredWorkspaceArchiveRecord& record) {
    platform::DurableChanges changes;
    if (auto written = write_pretty_record(changes, path, record); !written) return written;
    return detail::end_step(changes);
}

// A record's workspace is known only once it is read, so one unreadable record fails the whole
// listing, even when it belongs to another workspace. The result is in byte order of the ids:
// "cp10-archive" comes before "cp2-archive".
std::expected<std::vector<WorkspaceArchiveRecord>, VersioningError> list_workspace_archives(
    const VersioningStore& store, std::string_view workspace_id) {
    const fs::path folder = layout_of(store).workspace_archives;
    struct stat st {};
    // A store without the archive folder has an empty list, not an error.
    if (::stat(folder.c_str(), &st) != 0) return std::vector<WorkspaceArchiveRecord>{};

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, folder));
    std::vector<WorkspaceArchiveRecord> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        auto is_record = is_record_file(*it);
        if (!is_record) return std::unexpected(is_record.error());
        if (!*is_record) continue;
        auto record = read_record_at(it->path());
        if (!record) return std::unexpected(record.error());
        if (record->workspace_id == workspace_id) kept.push_back(std::move(*record));
    }
    // A failed `increment` turns the iterator into the end iterator, which ends the loop like a
    // finished folder. Without this check a partial list would pass for a whole one.
    if (ec) return std::unexpected(VersioningError::io(ec, folder));
    // std::string compares as unsigned bytes, a prefix first.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.archive_id < b.archive_id; });
    return kept;
}

// Only reads and checks; the record it returns still says Archived, and marking it is left to
// `restore_archive_and_mark_recovered`.
std::expected<RecoverableArchive, VersioningError> recover_workspace_archive(const VersioningStore& store,
                                                                             std::string_view archive_id) {
    auto record = read_workspace_archive(store, archive_id);
    if (!record) return std::unexpected(record.error());
    // A record already marked Recovered is refused, so a second recovery stops before anything is
    // restored.
    if (record->state != WorkspaceArchiveState::Archived) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("workspace archive is not recoverable: {}", archive_id)));
    }
    auto manifest = complete_manifest(store, record->checkpoint_id);
    if (!manifest) return std::unexpected(manifest.error());
    return RecoverableArchive{std::move(*record), std::move(*manifest)};
}

// The record is marked only after the restore succeeds, so a failed restore leaves it Archived and
// open to another try. An error from a later step does not mean that `target` is unchanged.
std::expected<RecoverableArchive, VersioningError> restore_archive_and_mark_recovered(
    const VersioningStore& store, std::string_view archive_id, const fs::path& target, std::int64_t at_unix_millis,
    std::string audit_ref, TreeRemoval& removal) {
    auto recoverable = recover_workspace_archive(store, archive_id);
    if (!recoverable) return std::unexpected(recoverable.error());
    if (auto restored = restore_checkpoint(store, recoverable->record.checkpoint_id, target, removal); !restored) {
        return std::unexpected(restored.error());
    }
    // A reference into `recoverable`, so the changes below also reach the caller in the returned
    // value.
    WorkspaceArchiveRecord& record = recoverable->record;
    record.state = WorkspaceArchiveState::Recovered;
    record.recovered_at_unix_millis = at_unix_millis;
    record.recovered_audit_ref = std::move(audit_ref);
    auto path = workspace_archive_record_path(store, record.archive_id);
    if (!path) return std::unexpected(path.error());
    // The restored tree was flushed before the record that calls it recovered.
    if (auto written = store_workspace_archive_record(*path, into_stored(record)); !written) {
        return std::unexpected(written.error());
    }
    return recoverable;
}

}  // namespace tavrins::versioning
