// Workspace archive records: which checkpoint keeps a workspace's content
// while it is archived or its managed copy is reclaimed, and the recovery
// that puts that checkpoint's tree back.
//
// An archive id stays bound to one workspace and one checkpoint for the life
// of the store: no operation deletes a record or moves it back to Archived.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/records.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_removal.hpp"

namespace tavrins::versioning {

struct NewWorkspaceArchive {
    std::string archive_id;
    std::string workspace_id;
    std::string checkpoint_id;
    std::string oplog_id;
    std::string audit_ref;
    std::string label;
    std::int64_t at_unix_millis = 0;
    WorkspaceArchiveReason reason = WorkspaceArchiveReason::ManualArchive;
};

// The archive of a workspace that stands at `checkpoint_id`: "<checkpoint>-archive".
// Derived from the checkpoint, so archiving the same checkpoint again names
// the same record, and two workspaces at different checkpoints never share one.
[[nodiscard]] std::string workspace_archive_id(std::string_view checkpoint_id);

// Writes the Archived record for a complete checkpoint, or returns the record
// already stored under the id when it names the same workspace and
// checkpoint (whatever its state, label or times). One under another
// workspace or checkpoint fails and stays as it is.
[[nodiscard]] std::expected<WorkspaceArchiveRecord, VersioningError> create_workspace_archive(
    const VersioningStore& store, NewWorkspaceArchive archive);

// Writes the pretty record through its ".tmp" sibling and a rename.
[[nodiscard]] std::expected<void, VersioningError> store_workspace_archive_record(
    const std::filesystem::path& path, const StoredWorkspaceArchiveRecord& record);

// The workspace's records, by archive id (bytes, stable). Only regular
// "*.json" files are read; any of them that is no valid record fails the
// whole listing. None without a `workspace_archives` folder.
[[nodiscard]] std::expected<std::vector<WorkspaceArchiveRecord>, VersioningError> list_workspace_archives(
    const VersioningStore& store, std::string_view workspace_id);

struct RecoverableArchive {
    WorkspaceArchiveRecord record;
    CheckpointManifest manifest;
};

// The Archived record and its complete checkpoint's manifest; changes nothing.
[[nodiscard]] std::expected<RecoverableArchive, VersioningError> recover_workspace_archive(const VersioningStore& store,
                                                                                           std::string_view archive_id);

// The recovery, in this order: restores the archived checkpoint into
// `target` (created when missing; the replaced tree goes to `removal`), then
// rewrites the record as Recovered at `at_unix_millis` with `audit_ref`.
// Nothing is undone when the rewrite fails: `target` holds the tree and the
// record still says Archived, so recovering again is safe.
[[nodiscard]] std::expected<RecoverableArchive, VersioningError> restore_archive_and_mark_recovered(
    const VersioningStore& store, std::string_view archive_id, const std::filesystem::path& target,
    std::int64_t at_unix_millis, std::string audit_ref, TreeRemoval& removal);

}  // namespace tavrins::versioning
