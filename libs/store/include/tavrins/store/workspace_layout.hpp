// Where the program keeps what it keeps: every name under the data folder,
// the store root, a workspace root and its records folder `.tavrins`, and
// which part of the recovery finishes what a crash can leave under each
// (the rows of apps/desktop/src/recovery/table.hpp). Each name is spelled
// here once, a name made of others joined from them, and the table below is
// built from these constants alone. Every part that builds such a path takes
// the name from here; platform, below the store, is handed what it needs
// (kFolderPrefixes, kShownPathAnchors), and libs/store/tests/layout_names
// finds any second spelling. `named_entry` is the one answer to "is this
// ours, and who finishes it":
//
//   <data folder>/workspace-store            the store root
//   <store root>/workspaces/<id>             one workspace root
//   <workspace root>/source                  the managed source
//   <workspace root>/.tavrins/versioning     its versioning store
//   <workspace root>/.tavrins/imports        the records of its imports
//
// It also holds the rule for which paths of a managed folder are the page's
// to name.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "tavrins/platform/locked_folder.hpp"

namespace tavrins::store {

// The name of the records folder. No tree the versioning store keeps and no
// path the page names may hold an entry of this name: it is the program's.
inline constexpr std::string_view kRecordsFolderName = ".tavrins";

// The one rule for which entries of a managed folder are the program's own:
// an entry named ".tavrins" (exactly, case and all), at any depth, with
// everything under it. No snapshot keeps one and no tree reference hashes
// one, so no diff shows one, the page's file tree lists none, and no packet
// may write one; a restore carries those of the replaced tree over as they
// stood. Every walk of a managed folder and every check of a path asks here.
[[nodiscard]] bool is_records_entry_name(std::string_view name);

// Whether a path relative to a managed folder (components joined by "/")
// lies in such an entry: one of its components is that name.
[[nodiscard]] bool lies_in_records_entry(std::string_view relative);
[[nodiscard]] bool lies_in_records_entry(const std::filesystem::path& relative);

// One name made of others, spelled by its parts: `joined<kA, kB>` is the
// text of kA then kB, kept for the program's life.
template <const std::string_view&... Parts>
struct Joined {
    static constexpr auto kBytes = [] {
        std::array<char, (Parts.size() + ... + 0)> bytes{};
        auto at = bytes.begin();
        ((at = std::ranges::copy(Parts, at).out), ...);
        return bytes;
    }();
    static constexpr std::string_view kText{kBytes.data(), kBytes.size()};
};
template <const std::string_view&... Parts>
inline constexpr std::string_view joined = Joined<Parts...>::kText;

// A dot: what begins a hidden name, and what stands between a name's
// parts ("<run>.json.<hex>").
inline constexpr std::string_view kDot = ".";
// What a fixed temporary adds to the name of the file it replaces, or to
// the file's stem where the file keeps its record suffix for the reader.
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// What a replaced file's temporary adds to its name: ".tmp-<hex>".
inline constexpr std::string_view kTemporaryInfix = ".tmp-";
// What ends a record file's name: a run's, an import batch's, a save
// point's, an archive's, a discard's intent and a checkpoint's manifest.
inline constexpr std::string_view kRecordSuffix = ".json";
// A record being written under its record's name: "<name>.json.tmp".
inline constexpr std::string_view kRecordTemporarySuffix = joined<kRecordSuffix, kTemporarySuffix>;

// The data folder's entries.
inline constexpr std::string_view kInstanceLockName = "instance.lock";
inline constexpr std::string_view kServeAddressName = "serve-address";
inline constexpr std::string_view kServeAddressTemporaryName = joined<kDot, kServeAddressName, kTemporarySuffix>;
inline constexpr std::string_view kWindowStateName = ".window-state.json";
inline constexpr std::string_view kWindowStateTemporaryName = joined<kWindowStateName, kTemporarySuffix>;
inline constexpr std::string_view kImportStagingFolderName = "import-staging";
inline constexpr std::string_view kStoreRootName = "workspace-store";
inline constexpr std::string_view kWebViewFolderName = "webview";  // the window's web view keeps its data there

// The data folder's entries that every path of the program's lies in, from
// which a message names a path (shown_path.hpp).
inline constexpr auto kShownPathAnchors = std::to_array<std::string_view>({kStoreRootName, kImportStagingFolderName});

// The store root's entries (and its own records folder). Beside the
// database file SQLite keeps files of its own, named by adding to its name.
inline constexpr std::string_view kStoreFileName = "workspace-store.sqlite3";
inline constexpr std::string_view kSqliteJournalSuffix = "-journal";
inline constexpr std::string_view kSqliteWalSuffix = "-wal";
inline constexpr std::string_view kSqliteShmSuffix = "-shm";
inline constexpr std::string_view kStoreJournalName = joined<kStoreFileName, kSqliteJournalSuffix>;
inline constexpr std::string_view kStoreWalName = joined<kStoreFileName, kSqliteWalSuffix>;
inline constexpr std::string_view kStoreShmName = joined<kStoreFileName, kSqliteShmSuffix>;
inline constexpr std::string_view kHarnessRunsFolderName = "harness-runs";
inline constexpr std::string_view kWorkspacesFolderName = "workspaces";

// In harness-runs/<workspace>: "<run>.json", written through
// "<run>.json.<hex>.tmp" (earlier versions wrote "<run>.json.tmp").
inline constexpr std::string_view kRunRecordTemporaryInfix = joined<kRecordSuffix, kDot>;

// The workspaces folder's entries besides the workspace roots: a workspace
// being made, one on its way out, a delete's mark "<prefix><workspace id>"
// with its temporary "<mark>.tmp", and a quick start's mark
// "<prefix><hex>.json" while its folder has no workspace yet.
inline constexpr std::string_view kDraftFolderPrefix = ".tavrins-draft-";
inline constexpr std::string_view kSetAsidePrefix = ".tavrins-removing-";
inline constexpr std::string_view kDeleteMarkPrefix = ".tavrins-deleting-";
inline constexpr std::string_view kQuickStartMarkPrefix = ".tavrins-quick-start-";

// The names a locked folder takes while it is made and while it goes, for
// platform's locked folders, which know no name of the data folder.
inline constexpr platform::FolderPrefixes kFolderPrefixes{kDraftFolderPrefix, kSetAsidePrefix};

// A workspace root's entries, besides its records folder: the managed copy,
// the mark of a creation that has no row yet, and what reclaims of earlier
// versions named the copy they set aside.
inline constexpr std::string_view kManagedSourceName = "source";
inline constexpr std::string_view kClaimMarkerName = ".tavrins-claim";
inline constexpr std::string_view kEarlierReclaimPrefix = ".reclaim-";

// The records folder's entries.
inline constexpr std::string_view kVersioningFolderName = "versioning";
inline constexpr std::string_view kImportsFolderName = "imports";

// A versioning store's entries.
inline constexpr std::string_view kGitFolderName = "git";
inline constexpr std::string_view kGitInitPrefix = ".git-init-";  // a repository being made, renamed to git
inline constexpr std::string_view kLanesFolderName = "lanes";
inline constexpr std::string_view kMainLaneName = "main";
inline constexpr std::string_view kCheckpointsFolderName = "checkpoints";
inline constexpr std::string_view kSavePointsFolderName = "save_points";
inline constexpr std::string_view kWorkspaceArchivesFolderName = "workspace_archives";
inline constexpr std::string_view kObjectsFolderName = "objects";
inline constexpr std::string_view kFileTreesFolderName = "file_trees";  // in objects
inline constexpr std::string_view kConflictsFolderName = "conflicts";
inline constexpr std::string_view kOplogFileName = "oplog.jsonl";
inline constexpr std::string_view kWritebackTokensFolderName = "writeback_tokens";
inline constexpr std::string_view kDigestIndexFileName = "digest-index";
inline constexpr std::string_view kTreeStatCacheFileName = "tree-stat-cache";
inline constexpr std::string_view kRestoreStageName = "restore-stage";
inline constexpr std::string_view kRestoreBackupName = "restore-backup";
inline constexpr std::string_view kRestoreReplacedPrefix = "restore-replaced-";
inline constexpr std::string_view kReclaimKeptName = "reclaim-kept";
inline constexpr std::string_view kReclaimKeptDraftName = "reclaim-kept-draft";

// In checkpoints/<id>: its manifest, written through a fixed temporary.
inline constexpr std::string_view kManifestStem = "manifest";
inline constexpr std::string_view kManifestName = joined<kManifestStem, kRecordSuffix>;
inline constexpr std::string_view kManifestTemporaryName = joined<kManifestStem, kTemporarySuffix>;

// In file_trees: a snapshot `<ref>`, its digest manifest `<ref>.files`
// (replaced through "<ref>.files.tmp-<hex>"), and a snapshot being built.
inline constexpr std::string_view kDigestManifestSuffix = ".files";
inline constexpr std::string_view kDigestManifestTemporaryInfix = joined<kDigestManifestSuffix, kTemporaryInfix>;
inline constexpr std::string_view kSnapshotBuildPrefix = ".snapshot-build-";

// In writeback_tokens: a discard's intent "discard-<hex>.json", and a
// writeback token's files "<token>.pending" (an apply under way), ".lock"
// (its writeback under way) and ".done" (a writeback that ran).
inline constexpr std::string_view kDiscardIntentPrefix = "discard-";
inline constexpr std::string_view kApplyPendingSuffix = ".pending";
inline constexpr std::string_view kWritebackLockSuffix = ".lock";
inline constexpr std::string_view kWritebackDoneSuffix = ".done";

// The folders whose entries `named_entry` names.
enum class LayoutPlace : std::uint8_t {
    DataFolder,
    StoreRoot,
    HarnessRuns,
    HarnessRunFolder,  // harness-runs/<workspace>
    WorkspacesFolder,
    WorkspaceRoot,
    RecordsFolder,  // a workspace root's or the store root's .tavrins
    Imports,
    Versioning,
    Lanes,
    Conflicts,
    Checkpoints,
    Checkpoint,   // checkpoints/<id>
    RecordFiles,  // save_points and workspace_archives
    Objects,
    FileTrees,
    WritebackTokens,
};

// Who ends an entry: nobody (it is lasting state, or the file's own
// program recovers it), the next write of the same record (a fixed
// temporary name it truncates and renames), or the row of the recovery
// table that finishes what a crash left there, named by what it finishes.
// These values are the one list of those rows, each numbered by
// `row_number` as table.hpp and ARCHITECTURE.md number them: table.cpp names
// for each sweep the rows it finishes, and a test holds table.hpp's
// invariants and ARCHITECTURE.md's table to them. The update stages lie
// beside the program, outside the data folder, so no entry of the layout
// names them.
enum class Finisher : std::uint8_t {
    Lasting,
    NextWrite,
    CreationDrafts,
    Removals,
    RestoreFolders,
    ImportStaging,
    ApplyNotes,
    DiscardIntents,
    FoldersWithoutRows,
    RepositoryDrafts,
    SnapshotBuilds,
    DigestManifestTemporaries,
    StatCacheTemporaries,
    RunRecordTemporaries,
    UpdateStages,
    QuickStartMarks,
};

// The number n of a finisher's row R<n> in the recovery table; 0 for
// Lasting and NextWrite, which are no row.
[[nodiscard]] constexpr unsigned row_number(Finisher finisher) {
    switch (finisher) {
        case Finisher::Lasting:
        case Finisher::NextWrite:
            return 0;
        case Finisher::CreationDrafts:
            return 1;
        case Finisher::Removals:
            return 2;
        case Finisher::RestoreFolders:
            return 3;
        case Finisher::ImportStaging:
            return 4;
        case Finisher::ApplyNotes:
            return 5;
        case Finisher::DiscardIntents:
            return 6;
        case Finisher::FoldersWithoutRows:
            return 7;
        case Finisher::RepositoryDrafts:
            return 8;
        case Finisher::SnapshotBuilds:
            return 9;
        case Finisher::DigestManifestTemporaries:
            return 10;
        case Finisher::StatCacheTemporaries:
            return 11;
        case Finisher::RunRecordTemporaries:
            return 12;
        case Finisher::UpdateStages:
            return 13;
        case Finisher::QuickStartMarks:
            return 14;
    }
    return 0;
}

// One kind of entry: a name that begins with `prefix`, holds `infix` after
// it and ends with `suffix`. A `whole` entry is exactly `prefix`; an `id`
// entry is a name of its own (a workspace, checkpoint or tree id: not
// hidden, at least one byte); any other needs a byte beyond its parts.
struct LayoutEntry {
    std::string_view prefix;
    std::string_view infix;
    std::string_view suffix;
    enum class Match : std::uint8_t { Whole, Parts, Id } match = Match::Whole;
    Finisher finisher = Finisher::Lasting;
    std::string_view what;
};

// Every kind of entry that `place` may hold, in the order they are tried.
[[nodiscard]] std::span<const LayoutEntry> entries_of(LayoutPlace place);

// The kind of entry `name` is in `place`; nothing for a name the program
// never makes there.
[[nodiscard]] std::optional<LayoutEntry> named_entry(LayoutPlace place, std::string_view name);

// The place a folder named `name` in `parent` is, when the layout names
// what it holds; nothing for a folder whose inside is not the program's to
// name (a managed copy, a snapshot, the git repository, an import's
// staging) or a name that is no folder of the layout.
[[nodiscard]] std::optional<LayoutPlace> place_inside(LayoutPlace parent, std::string_view name);

// The paths the names above make; none touches anything on disk.
// <data folder>/workspace-store and <data folder>/import-staging.
[[nodiscard]] std::filesystem::path store_root_of(const std::filesystem::path& data_folder);
[[nodiscard]] std::filesystem::path import_staging_of(const std::filesystem::path& data_folder);
// <data folder>/instance.lock, its serve-address and that file's temporary.
[[nodiscard]] std::filesystem::path instance_lock_of(const std::filesystem::path& data_folder);
[[nodiscard]] std::filesystem::path serve_address_of(const std::filesystem::path& data_folder);
[[nodiscard]] std::filesystem::path serve_address_temporary_of(const std::filesystem::path& data_folder);
// <data folder>/.window-state.json and its temporary.
[[nodiscard]] std::filesystem::path window_state_of(const std::filesystem::path& data_folder);
[[nodiscard]] std::filesystem::path window_state_temporary_of(const std::filesystem::path& data_folder);
// <store root>/harness-runs.
[[nodiscard]] std::filesystem::path harness_runs_of(const std::filesystem::path& store_root);

// <workspace root>/source and <workspace root>/.tavrins-claim.
[[nodiscard]] std::filesystem::path managed_source_of(const std::filesystem::path& workspace_root);
[[nodiscard]] std::filesystem::path claim_marker_of(const std::filesystem::path& workspace_root);
// The delete's mark of a workspace root, beside it in the workspaces
// folder ("<prefix><workspace id>"; no workspace id begins with a dot), and
// the mark's temporary.
[[nodiscard]] std::filesystem::path delete_mark_of(const std::filesystem::path& workspace_root);
[[nodiscard]] std::filesystem::path delete_mark_temporary_of(const std::filesystem::path& workspace_root);

// <store root>/workspaces; touches nothing on disk.
[[nodiscard]] std::filesystem::path workspaces_folder_of(const std::filesystem::path& store_root);

// <workspace root>/.tavrins/versioning; touches nothing on disk.
[[nodiscard]] std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root);

// <workspace root>/.tavrins/imports; touches nothing on disk.
[[nodiscard]] std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root);

// Whether `path` may name a file of a managed folder, to be shown or written:
// it stays inside (platform::stays_inside), is neither empty nor ".", holds
// no "\" at all, and does not lie in a records entry (lies_in_records_entry),
// which no checkpoint would keep.
[[nodiscard]] bool is_managed_file_path(std::string_view path);

}  // namespace tavrins::store
