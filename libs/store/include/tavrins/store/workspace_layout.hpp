// Where the program keeps what it keeps: every name under the data folder,
// the store root, a workspace root and its records folder `.tavrins`, and
// which part of the recovery finishes what a crash can leave under each
// (the rows of apps/desktop/src/recovery/table.hpp). Every part that builds
// such a path takes the name from here, and `named_entry` is the one answer
// to "is this ours, and who finishes it":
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

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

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

// The data folder's entries.
inline constexpr std::string_view kInstanceLockName = "instance.lock";
inline constexpr std::string_view kServeAddressName = "serve-address";
inline constexpr std::string_view kWindowStateName = ".window-state.json";
inline constexpr std::string_view kImportStagingFolderName = "import-staging";
inline constexpr std::string_view kStoreRootName = "workspace-store";

// The store root's entries (and its own records folder); the database file
// is workspace_store.hpp's kStoreFileName.
inline constexpr std::string_view kHarnessRunsFolderName = "harness-runs";
inline constexpr std::string_view kWorkspacesFolderName = "workspaces";

// A workspace root's entries, besides its records folder.
inline constexpr std::string_view kManagedSourceName = "source";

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
// In file_trees: a snapshot `<ref>`, its digest manifest `<ref>.files`, and
// a snapshot being built.
inline constexpr std::string_view kDigestManifestSuffix = ".files";
inline constexpr std::string_view kSnapshotBuildPrefix = ".snapshot-build-";
// What a replaced file's temporary adds to its name: ".tmp-<hex>".
inline constexpr std::string_view kTemporaryInfix = ".tmp-";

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
// table that finishes what a crash left there. The R values are the one list
// of those rows: table.cpp names for each sweep the rows it finishes, and a
// test holds table.hpp's invariants and ARCHITECTURE.md's table to them. R13's
// mark lies beside the program, outside the data folder, so no entry of the
// layout names it.
enum class Finisher : std::uint8_t { Lasting, NextWrite, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12, R13 };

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
