/*
 * Holds the names that may stand in each folder of the data folder and answers questions about
 * them. Each place has a table of entries; named_entry finds the first entry that fits a name, and
 * place_inside uses that to step from a folder to the place its child is, so a walk can start at
 * DataFolder and go down name by name. The *_of functions go the other way and build paths from
 * the same name constants, so a name must change in both together. The last functions keep the
 * records entry out of managed file paths.
 */
#include "tavrins/store/workspace_layout.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "tavrins/platform/relative_path.hpp"

namespace tavrins::store {

namespace {

using Match = LayoutEntry::Match;
using enum Finisher;

// The full name goes into the prefix field, the only one matches() reads for a Whole entry.
constexpr LayoutEntry whole(std::string_view name, Finisher finisher, std::string_view what) {
    return {name, "", "", Match::Whole, finisher, what};
}
// An empty prefix, infix or suffix sets no condition, but matches() still wants at least one byte
// beyond prefix and suffix.
constexpr LayoutEntry parts(std::string_view prefix, std::string_view infix, std::string_view suffix, Finisher finisher,
                            std::string_view what) {
    return {prefix, infix, suffix, Match::Parts, finisher, what};
}
// Fits a name that is an id followed by the suffix. There is no prefix to narrow it, so with an
// empty suffix it takes nearly any name without a leading dot.
constexpr LayoutEntry id(std::string_view suffix, Finisher finisher, std::string_view what) {
    return {"", "", suffix, Match::Id, finisher, what};
}

// Whole entries only: a name must be equal byte for byte, and one more character makes it unknown.
constexpr auto kDataFolder = std::to_array<LayoutEntry>({
    whole(kInstanceLockName, Lasting, "locked while a tavrins runs on the folder"),
    whole(kServeAddressName, Lasting, "the serving tavrins's address and token"),
    whole(kServeAddressTemporaryName, NextWrite, "the address being written"),
    whole(kWindowStateName, Lasting, "the window's size and place"),
    whole(kWindowStateTemporaryName, NextWrite, "the window state being written"),
    whole(kImportStagingFolderName, Lasting, "imports being built; each one R4's"),
    whole(kStoreRootName, Lasting, "the store root"),
    whole(kWebViewFolderName, Lasting, "the window's web view data"),
});

// Of these, place_inside leads on only into the harness runs, the workspaces and the records
// folder.
constexpr auto kStoreRoot = std::to_array<LayoutEntry>({
    whole(kStoreFileName, Lasting, "the workspace store"),
    // SQLite's own, beside the file: it finishes them itself when it opens the store.
    whole(kStoreJournalName, Lasting, "SQLite's rollback journal"),
    whole(kStoreWalName, Lasting, "SQLite's write-ahead log"),
    whole(kStoreShmName, Lasting, "SQLite's shared memory"),
    whole(kHarnessRunsFolderName, Lasting, "the harness run records"),
    whole(kWorkspacesFolderName, Lasting, "the workspace roots"),
    whole(kRecordsFolderName, Lasting, "the store root's own versioning store"),
});

constexpr auto kHarnessRuns = std::to_array<LayoutEntry>({
    id("", Lasting, "one workspace's run records"),
});

// The first row has no prefix, so the infix needs at least one byte of the name before it. The
// suffix may follow the infix directly.
constexpr auto kHarnessRunFolder = std::to_array<LayoutEntry>({
    parts("", kRunRecordTemporaryInfix, kTemporarySuffix, RunRecordTemporaries, "a run record being written"),
    parts("", "", kRecordTemporarySuffix, RunRecordTemporaries, "a run record being written by an earlier version"),
    parts("", "", kRecordSuffix, Lasting, "one run's record"),
});

// The order matters, since the first fitting row wins. A delete mark being written also fits the
// plain mark's row, so the row with the temporary suffix comes first. The id row stands last
// because it would take any prefixed name that does not start with a dot.
constexpr auto kWorkspacesFolder = std::to_array<LayoutEntry>({
    parts(kDraftFolderPrefix, "", "", CreationDrafts, "a workspace being created"),
    parts(kSetAsidePrefix, "", "", Removals, "a workspace root on its way out"),
    parts(kDeleteMarkPrefix, "", kTemporarySuffix, Removals, "a delete's mark being written"),
    parts(kDeleteMarkPrefix, "", "", Removals, "a delete's mark"),
    parts(kQuickStartMarkPrefix, "", kRecordSuffix, QuickStartMarks, "a quick start's mark"),
    id("", Lasting, "one workspace root; R7 names one without a row"),
});

// The set-aside prefix also appears in the workspaces folder, where it means a whole root. What a
// name stands for therefore depends on the place it is looked up in.
constexpr auto kWorkspaceRoot = std::to_array<LayoutEntry>({
    whole(kManagedSourceName, Lasting, "the managed copy"),
    whole(kRecordsFolderName, Lasting, "the workspace's records"),
    whole(kClaimMarkerName, CreationDrafts, "the mark of a creation that has no row yet"),
    parts(kSetAsidePrefix, "", "", Removals, "a copy on its way out"),
    parts(kEarlierReclaimPrefix, "", "", Removals, "a copy an earlier version's reclaim set aside"),
});

// Serves both the store root's records folder and a workspace's, so a row added here is accepted
// in both.
constexpr auto kRecordsFolder = std::to_array<LayoutEntry>({
    whole(kVersioningFolderName, Lasting, "the versioning store"),
    whole(kImportsFolderName, Lasting, "the import batch records"),
});

constexpr auto kImports = std::to_array<LayoutEntry>({
    parts("", "", kRecordTemporarySuffix, NextWrite, "a batch record being written"),
    parts("", "", kRecordSuffix, Lasting, "one import batch's record"),
});

// The stat cache's name is both a Whole row and the prefix of a Parts row. They can't collide: the
// bare name is too short for Parts, and a replacement needs the infix and at least one byte after
// it.
constexpr auto kVersioning = std::to_array<LayoutEntry>({
    whole(kGitFolderName, Lasting, "the store's bare git repository"),
    parts(kGitInitPrefix, "", "", RepositoryDrafts, "a repository being made"),
    whole(kLanesFolderName, Lasting, "the lanes"),
    whole(kCheckpointsFolderName, Lasting, "the checkpoint manifests"),
    whole(kSavePointsFolderName, Lasting, "the save point records"),
    whole(kWorkspaceArchivesFolderName, Lasting, "the archive records"),
    whole(kObjectsFolderName, Lasting, "the snapshots"),
    whole(kConflictsFolderName, Lasting, "empty"),
    whole(kOplogFileName, Lasting, "the operation log"),
    whole(kWritebackTokensFolderName, Lasting, "writeback tokens and apply and discard notes"),
    whole(kDigestIndexFileName, Lasting, "the digest index; rebuilt when lost or damaged"),
    whole(kTreeStatCacheFileName, Lasting, "the stat cache; read as absent when lost or damaged"),
    parts(kTreeStatCacheFileName, kTemporaryInfix, "", StatCacheTemporaries, "the stat cache being replaced"),
    whole(kRestoreStageName, RestoreFolders, "a restore's stage"),
    whole(kRestoreBackupName, RestoreFolders, "the tree a two-step restore moved aside"),
    parts(kRestoreReplacedPrefix, "", "", RestoreFolders, "a replaced tree for the background removal"),
    whole(kReclaimKeptDraftName, RestoreFolders, "a reclaim's keep being made"),
    whole(kReclaimKeptName, Lasting, "what a reclaim kept for the recovery's restore"),
});

constexpr auto kLanes = std::to_array<LayoutEntry>({whole(kMainLaneName, Lasting, "the one lane")});

constexpr auto kCheckpoints = std::to_array<LayoutEntry>({id("", Lasting, "one checkpoint")});

constexpr auto kCheckpoint = std::to_array<LayoutEntry>({
    whole(kManifestName, Lasting, "the checkpoint's manifest"),
    whole(kManifestTemporaryName, NextWrite, "the manifest being written"),
});

// Shared by the save points and the workspace archives, as place_inside sends both here.
constexpr auto kRecordFiles = std::to_array<LayoutEntry>({
    parts("", "", kRecordSuffix, Lasting, "one record, named by the hex of its name"),
    parts("", "", kTemporarySuffix, NextWrite, "a record being written"),
});

constexpr auto kObjects = std::to_array<LayoutEntry>({whole(kFileTreesFolderName, Lasting, "the tree snapshots")});

// From narrow to wide: the last row would also take a digest manifest's name, and build or
// temporary names without a leading dot. Moving it up would make those look like finished
// snapshots.
constexpr auto kFileTrees = std::to_array<LayoutEntry>({
    parts(kSnapshotBuildPrefix, "", "", SnapshotBuilds, "a snapshot being built"),
    parts("", kDigestManifestTemporaryInfix, "", DigestManifestTemporaries, "a digest manifest being replaced"),
    id(kDigestManifestSuffix, Lasting, "a snapshot's digest manifest"),
    id("", Lasting, "one read-only snapshot, named by its tree reference"),
});

// The rows without a prefix need something before their suffix, so a file named by the suffix
// alone is unknown.
constexpr auto kWritebackTokens = std::to_array<LayoutEntry>({
    parts(kDiscardIntentPrefix, "", kRecordTemporarySuffix, DiscardIntents, "a discard's intent being written"),
    parts(kDiscardIntentPrefix, "", kRecordSuffix, DiscardIntents, "a discard's intent"),
    parts("", "", kApplyPendingSuffix, ApplyNotes, "an apply under way"),
    parts("", "", kWritebackLockSuffix, ApplyNotes, "a writeback under way"),
    parts("", "", kWritebackDoneSuffix, Lasting, "a writeback that ran, never to run again"),
});

// Decides whether one name, a single path component, fits an entry. The finisher plays no part; it
// is only passed on to the caller.
bool matches(const LayoutEntry& entry, std::string_view name) {
    switch (entry.match) {
        case Match::Whole:
            return name == entry.prefix;
        case Match::Id:
            if (!name.ends_with(entry.suffix)) return false;
            // The rest after the suffix must look like an id. With the suffix ".m", "ab.m" leaves
            // "ab" and fits, ".m" leaves nothing and fails, and ".ab.m" fails on its leading dot.
            name.remove_suffix(entry.suffix.size());
            return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos;
        case Match::Parts:
            break;
    }
    // The length test keeps prefix and suffix from sharing bytes: with "ab" and "bc", the name
    // "abc" starts and ends rightly but has 3 bytes, not more than 4. It also keeps the
    // subtraction below from wrapping around.
    if (!name.starts_with(entry.prefix) || !name.ends_with(entry.suffix) ||
        name.size() <= entry.prefix.size() + entry.suffix.size()) {
        return false;
    }
    // With the prefix "p-" and the suffix ".t", "p-12.t" gives substr(2, 2), which is "12".
    const std::string_view middle =
        name.substr(entry.prefix.size(), name.size() - entry.prefix.size() - entry.suffix.size());
    if (entry.infix.empty()) return true;
    // The infix stands between the prefix, or a byte of the name, and the
    // suffix, or a byte of the name.
    const std::size_t at = middle.find(entry.infix);
    // Only the first occurrence of the infix in the middle is looked at.
    if (at == std::string_view::npos) return false;
    // With the infix "-t-" and no prefix or suffix, "a-t-1" fits: the infix is at 1, and 1 + 3 is
    // less than 5. "-t-1" fails here, and "a-t-" fails on the next line, as 1 + 3 is not less than
    // 4.
    const bool before = at > 0 || !entry.prefix.empty();
    const bool after = at + entry.infix.size() < middle.size() || !entry.suffix.empty();
    return before && after;
}

}  // namespace

// The tables are constants with static storage, so the span stays valid for the whole run.
std::span<const LayoutEntry> entries_of(LayoutPlace place) {
    switch (place) {
        case LayoutPlace::DataFolder:
            return kDataFolder;
        case LayoutPlace::StoreRoot:
            return kStoreRoot;
        case LayoutPlace::HarnessRuns:
            return kHarnessRuns;
        case LayoutPlace::HarnessRunFolder:
            return kHarnessRunFolder;
        case LayoutPlace::WorkspacesFolder:
            return kWorkspacesFolder;
        case LayoutPlace::WorkspaceRoot:
            return kWorkspaceRoot;
        case LayoutPlace::RecordsFolder:
            return kRecordsFolder;
        case LayoutPlace::Imports:
            return kImports;
        case LayoutPlace::Versioning:
            return kVersioning;
        case LayoutPlace::Lanes:
            return kLanes;
        case LayoutPlace::Conflicts:
            // No name is expected in this folder, so named_entry finds nothing for whatever lies
            // there.
            return {};
        case LayoutPlace::Checkpoints:
            return kCheckpoints;
        case LayoutPlace::Checkpoint:
            return kCheckpoint;
        case LayoutPlace::RecordFiles:
            return kRecordFiles;
        case LayoutPlace::Objects:
            return kObjects;
        case LayoutPlace::FileTrees:
            return kFileTrees;
        case LayoutPlace::WritebackTokens:
            return kWritebackTokens;
    }
    return {};
}

// Tries the rows in table order and returns a copy of the first that fits, so a wider row must
// stand after the narrower ones it overlaps. An empty result means the layout does not know the
// name.
std::optional<LayoutEntry> named_entry(LayoutPlace place, std::string_view name) {
    for (const LayoutEntry& entry : entries_of(place)) {
        if (matches(entry, name)) return entry;
    }
    return std::nullopt;
}

// An empty result has two meanings: the name is unknown in the parent, or it is known but has no
// place of its own, as with a plain file. A caller that must tell them apart asks named_entry.
std::optional<LayoutPlace> place_inside(LayoutPlace parent, std::string_view name) {
    const auto entry = named_entry(parent, name);
    if (!entry) return std::nullopt;
    // There is no default, so a compiler that warns about unhandled enumerators points here when a
    // place is added.
    switch (parent) {
        case LayoutPlace::DataFolder:
            if (name == kStoreRootName) return LayoutPlace::StoreRoot;
            break;
        case LayoutPlace::StoreRoot:
            if (name == kHarnessRunsFolderName) return LayoutPlace::HarnessRuns;
            if (name == kWorkspacesFolderName) return LayoutPlace::WorkspacesFolder;
            if (name == kRecordsFolderName) return LayoutPlace::RecordsFolder;
            break;
        case LayoutPlace::HarnessRuns:
            // The parent's table has a single id row, so a name that got this far is a workspace's
            // folder and needs no further test.
            return LayoutPlace::HarnessRunFolder;
        case LayoutPlace::WorkspacesFolder:
            // Only an id is a workspace root. Drafts, set-aside roots and marks are known names
            // too, but a walk does not go into them.
            if (entry->match == LayoutEntry::Match::Id) return LayoutPlace::WorkspaceRoot;
            break;
        case LayoutPlace::WorkspaceRoot:
            if (name == kRecordsFolderName) return LayoutPlace::RecordsFolder;
            break;
        case LayoutPlace::RecordsFolder:
            if (name == kVersioningFolderName) return LayoutPlace::Versioning;
            if (name == kImportsFolderName) return LayoutPlace::Imports;
            break;
        case LayoutPlace::Versioning:
            if (name == kLanesFolderName) return LayoutPlace::Lanes;
            if (name == kConflictsFolderName) return LayoutPlace::Conflicts;
            if (name == kCheckpointsFolderName) return LayoutPlace::Checkpoints;
            if (name == kSavePointsFolderName || name == kWorkspaceArchivesFolderName) return LayoutPlace::RecordFiles;
            if (name == kObjectsFolderName) return LayoutPlace::Objects;
            if (name == kWritebackTokensFolderName) return LayoutPlace::WritebackTokens;
            break;
        case LayoutPlace::Checkpoints:
            // As with the harness runs, the one id row has already settled what the name is.
            return LayoutPlace::Checkpoint;
        case LayoutPlace::Objects:
            if (name == kFileTreesFolderName) return LayoutPlace::FileTrees;
            break;
        // Entries of these places lead no further down, so a walk ends here even when the entry is
        // itself a folder, such as a snapshot or the lane.
        case LayoutPlace::Imports:
        case LayoutPlace::Lanes:
        case LayoutPlace::Conflicts:
        case LayoutPlace::Checkpoint:
        case LayoutPlace::RecordFiles:
        case LayoutPlace::FileTrees:
        case LayoutPlace::WritebackTokens:
        case LayoutPlace::HarnessRunFolder:
            break;
    }
    return std::nullopt;
}

// Like the functions below, this only joins names: it does not touch the disk or check that
// anything exists.
std::filesystem::path store_root_of(const std::filesystem::path& data_folder) { return data_folder / kStoreRootName; }

std::filesystem::path import_staging_of(const std::filesystem::path& data_folder) {
    return data_folder / kImportStagingFolderName;
}

std::filesystem::path instance_lock_of(const std::filesystem::path& data_folder) {
    return data_folder / kInstanceLockName;
}

std::filesystem::path serve_address_of(const std::filesystem::path& data_folder) {
    return data_folder / kServeAddressName;
}

std::filesystem::path serve_address_temporary_of(const std::filesystem::path& data_folder) {
    return data_folder / kServeAddressTemporaryName;
}

std::filesystem::path window_state_of(const std::filesystem::path& data_folder) {
    return data_folder / kWindowStateName;
}

std::filesystem::path window_state_temporary_of(const std::filesystem::path& data_folder) {
    return data_folder / kWindowStateTemporaryName;
}

std::filesystem::path harness_runs_of(const std::filesystem::path& store_root) {
    return store_root / kHarnessRunsFolderName;
}

std::filesystem::path managed_source_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kManagedSourceName;
}

std::filesystem::path claim_marker_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kClaimMarkerName;
}

// The mark stands beside the root, not in it, so it does not go when the root's folder is removed.
// For the root "w/7" it is the prefix followed by "7", inside "w". The root must not end in a
// slash: filename() would then be empty and the mark would carry no id.
std::filesystem::path delete_mark_of(const std::filesystem::path& workspace_root) {
    return workspace_root.parent_path() / (std::string(kDeleteMarkPrefix) + workspace_root.filename().string());
}

std::filesystem::path delete_mark_temporary_of(const std::filesystem::path& workspace_root) {
    // concat adds the suffix to the file name itself, where the / operator would begin a new
    // component. The result fits the row for a mark being written.
    return delete_mark_of(workspace_root).concat(kTemporarySuffix);
}

std::filesystem::path workspaces_folder_of(const std::filesystem::path& store_root) {
    return store_root / kWorkspacesFolderName;
}

// Follows the steps of place_inside, from the root through its records folder to the versioning
// store.
std::filesystem::path versioning_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / kVersioningFolderName;
}

std::filesystem::path imports_folder_of(const std::filesystem::path& workspace_root) {
    return workspace_root / kRecordsFolderName / kImportsFolderName;
}

bool is_records_entry_name(std::string_view name) { return name == kRecordsFolderName; }

// Compares whole components at any depth, so a name that merely contains the records name does not
// count.
bool lies_in_records_entry(std::string_view relative) {
    for (;;) {
        const std::size_t slash = relative.find('/');
        // Tested before the loop can end, so the last component counts too. For "a/b", the slash
        // at 1 gives "a", then "b" remains with no slash, and substr up to npos takes all of it.
        if (is_records_entry_name(relative.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        relative.remove_prefix(slash + 1);
    }
}

// Does the same for a path object, whose iteration already yields the components one by one.
bool lies_in_records_entry(const std::filesystem::path& relative) {
    return std::any_of(relative.begin(), relative.end(), [](const std::filesystem::path& component) {
        return is_records_entry_name(component.native());
    });
}

// Accepts a relative path to a file of the managed copy. The empty path and "." name the folder
// itself and are refused, and so is any backslash, even though it may stand in a file name on
// POSIX. A records entry is refused at every depth, not just at the top.
bool is_managed_file_path(std::string_view path) {
    if (path.empty() || path == "." || path.find('\\') != std::string_view::npos) return false;
    return !lies_in_records_entry(path) && platform::stays_inside(path);
}

}  // namespace tavrins::store
