/*
 * Pins the names and path rules of the store's folders against tables of literal strings. The
 * first tests check how paths are built and how they are shortened for messages. The later ones
 * check the opposite direction: whether a relative path may be a managed file, whether it touches
 * a records entry, and which finisher and inner place belong to a name found on disk. The
 * functions are called on plain text, so no test needs a folder or a database.
 */
#include "tavrins/store/workspace_layout.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "tavrins/store/shown_path.hpp"

namespace tavrins::store {
namespace {

using namespace std::string_view_literals;

// Both folders lie under .tavrins in the workspace root, next to source and not within it, so the
// records do not mix with the managed files.
TEST(WorkspaceLayout, TheRecordsLieBesideTheSource) {
    EXPECT_EQ(versioning_folder_of("/w/ws"), "/w/ws/.tavrins/versioning");
    EXPECT_EQ(imports_folder_of("/w/ws"), "/w/ws/.tavrins/imports");
}

// The names on disk, spelled here on their own: peers and older versions
// read them, so none may change with the code that builds them.
TEST(WorkspaceLayout, ThePathsKeepTheirNamesOnDisk) {
    // The delete mark lies beside the workspace folder and carries its name, so removing the
    // folder does not take the mark along: for ws-1 it is .tavrins-deleting-ws-1 in workspaces.
    // The claim marker lies within the workspace folder. Each temporary here shares a folder with
    // the entry it belongs to.
    const struct {
        std::filesystem::path built;
        std::string_view path;
    } cases[] = {
        {store_root_of("/d"), "/d/workspace-store"},
        {import_staging_of("/d"), "/d/import-staging"},
        {instance_lock_of("/d"), "/d/instance.lock"},
        {serve_address_of("/d"), "/d/serve-address"},
        {serve_address_temporary_of("/d"), "/d/.serve-address.tmp"},
        {window_state_of("/d"), "/d/.window-state.json"},
        {window_state_temporary_of("/d"), "/d/.window-state.json.tmp"},
        {harness_runs_of("/s"), "/s/harness-runs"},
        {workspaces_folder_of("/s"), "/s/workspaces"},
        {managed_source_of("/s/workspaces/ws-1"), "/s/workspaces/ws-1/source"},
        {claim_marker_of("/s/workspaces/ws-1"), "/s/workspaces/ws-1/.tavrins-claim"},
        {delete_mark_of("/s/workspaces/ws-1"), "/s/workspaces/.tavrins-deleting-ws-1"},
        {delete_mark_temporary_of("/s/workspaces/ws-1"), "/s/workspaces/.tavrins-deleting-ws-1.tmp"},
    };
    // Paths compare component by component, so a doubled separator would pass unnoticed, while a
    // changed name or a trailing slash would not.
    for (const auto& c : cases) EXPECT_EQ(c.built, c.path) << c.path;
    // Some of these are whole names and others are pieces of one. The infix ".files.tmp-", for
    // example, stands between a stem and a tail, as in ref.files.tmp-00aa.
    const struct {
        std::string_view joined;
        std::string_view name;
    } names[] = {
        {kStoreJournalName, "workspace-store.sqlite3-journal"},
        {kStoreWalName, "workspace-store.sqlite3-wal"},
        {kStoreShmName, "workspace-store.sqlite3-shm"},
        {kManifestName, "manifest.json"},
        {kManifestTemporaryName, "manifest.tmp"},
        {kRecordTemporarySuffix, ".json.tmp"},
        {kRunRecordTemporaryInfix, ".json."},
        {kDigestManifestTemporaryInfix, ".files.tmp-"},
        {kFolderPrefixes.draft, ".tavrins-draft-"},
        {kFolderPrefixes.set_aside, ".tavrins-removing-"},
    };
    for (const auto& n : names) EXPECT_EQ(n.joined, n.name);
}

// A message names a path from the data folder's entry it lies in on.
TEST(WorkspaceLayout, AShownPathStartsAtTheStoreRootOrTheStaging) {
    // What comes before the store's or the staging's folder is dropped, which keeps the home
    // folder out of the message. A path with neither folder in it, like the export below, is shown
    // whole.
    EXPECT_EQ(shown_path("/home/jo/.local/share/t/workspace-store/workspaces/w1/source/a.txt"),
              "workspace-store/workspaces/w1/source/a.txt");
    EXPECT_EQ(shown_path("/home/jo/.local/share/t/import-staging/s1/x"), "import-staging/s1/x");
    EXPECT_EQ(shown_path("/home/jo/exports/a.txt"), "/home/jo/exports/a.txt");
    // The file name begins with the same letters as the folder, but the shown path still starts at
    // the folder.
    const platform::DiskError error{platform::DiskError::Action::Flush, "/h/t/workspace-store/workspace-store.sqlite3",
                                    std::make_error_code(std::errc::io_error)};
    // The words before the colon are the system's own text for the error code. The action, here
    // Flush, does not appear in the message.
    EXPECT_EQ(shown_disk_error(error), "Input/output error: workspace-store/workspace-store.sqlite3");
}

// What the rule adds to platform::stays_inside, whose own table holds every
// way out of a folder; three of those stand here for the rest.
TEST(WorkspaceLayout, AManagedFilePathStaysInsideAndOutOfEveryRecordsEntry) {
    struct Case {
        std::string_view path;
        bool managed_file;
    };
    // The view literal on the last case matters: it keeps all 10 characters, the null included. A
    // plain literal would end at the null and test "a.txt", which is a managed file. The backslash
    // cases hold a single backslash each, and even one is enough to refuse a path. A leading "./"
    // or a doubled slash must not hide a records entry.
    const Case cases[] = {
        {"docs/a.txt", true},
        {"./a.txt", true},
        {".tavrinsx/a", true},
        {".Tavrins/a", true},  // the records entry's name is matched exactly
        {"docs/.tavrins-x", true},
        {"", false},  // the folder itself: a place, not a file
        {".", false},
        {".tavrins/x", false},
        {".tavrins", false},  // no checkpoint keeps a records entry, at any depth
        {"docs/.tavrins/x", false},
        {"docs/.tavrins", false},
        {"./.tavrins/x", false},
        {"a//.tavrins/b", false},
        {"a\\b", false},
        {"\\", false},
        {"../a", false},           // refused by stays_inside
        {"C:/a", false},           // refused by stays_inside
        {"a.txt\0.png"sv, false},  // refused by stays_inside
    };
    for (const auto& c : cases) EXPECT_EQ(is_managed_file_path(c.path), c.managed_file) << c.path;
}

// Only a whole component counts, in exact case: .tavrinsx and x.tavrins merely contain the name,
// and .TAVRINS differs in its letters. The empty path has no component and lies in no records
// entry.
TEST(WorkspaceLayout, ARecordsEntryIsAnyComponentNamedSo) {
    const struct {
        std::string_view relative;
        bool in_records;
    } cases[] = {
        {".tavrins", true},     {"a/.tavrins", true}, {"a/.tavrins/b", true},
        {".tavrins/b", true},   {"a/b/c", false},     {".tavrinsx/b", false},
        {"a/x.tavrins", false}, {"", false},          {"a/.TAVRINS/b", false},
    };
    // Runs each case through the text overload and the path overload, so the two cannot drift
    // apart.
    for (const auto& c : cases) {
        EXPECT_EQ(lies_in_records_entry(c.relative), c.in_records) << c.relative;
        EXPECT_EQ(lies_in_records_entry(std::filesystem::path(c.relative)), c.in_records) << c.relative;
    }
}

// Each place's names, the row that finishes each, and names that are no
// entry of the program's there.
TEST(WorkspaceLayout, EveryEntryIsNamedWithWhatFinishesIt) {
    using enum Finisher;
    // An empty finisher means that the name is no entry of that place. Affixes need something to
    // go with them: "tree-stat-cache.tmp-" has no tail, and ".files" and ".json" have no stem, so
    // none of the three is an entry. In the workspaces folder a plain name like ws-1 is accepted,
    // while an unknown dotted one is not.
    const struct {
        LayoutPlace place;
        std::string_view name;
        std::optional<Finisher> finisher;
    } cases[] = {
        {LayoutPlace::DataFolder, "instance.lock", Lasting},
        {LayoutPlace::DataFolder, ".window-state.json.tmp", NextWrite},
        {LayoutPlace::DataFolder, "notes.txt", std::nullopt},
        {LayoutPlace::StoreRoot, "workspace-store.sqlite3-wal", Lasting},
        {LayoutPlace::WorkspacesFolder, ".tavrins-draft-0011", CreationDrafts},
        {LayoutPlace::WorkspacesFolder, ".tavrins-deleting-ws-1.tmp", Removals},
        {LayoutPlace::WorkspacesFolder, "ws-1", Lasting},
        {LayoutPlace::WorkspacesFolder, ".hidden", std::nullopt},
        {LayoutPlace::WorkspaceRoot, ".tavrins-claim", CreationDrafts},
        {LayoutPlace::WorkspaceRoot, "other", std::nullopt},
        {LayoutPlace::Versioning, "restore-backup", RestoreFolders},
        {LayoutPlace::Versioning, "restore-replaced-00aa", RestoreFolders},
        {LayoutPlace::Versioning, "reclaim-kept", Lasting},
        {LayoutPlace::Versioning, ".git-init-00aa", RepositoryDrafts},
        {LayoutPlace::Versioning, "tree-stat-cache", Lasting},
        {LayoutPlace::Versioning, "tree-stat-cache.tmp-00aa", StatCacheTemporaries},
        {LayoutPlace::Versioning, "tree-stat-cache.tmp-", std::nullopt},
        {LayoutPlace::FileTrees, ".snapshot-build-12-00aa", SnapshotBuilds},
        {LayoutPlace::FileTrees, "ref.files.tmp-00aa", DigestManifestTemporaries},
        {LayoutPlace::FileTrees, "ref.files", Lasting},
        {LayoutPlace::FileTrees, ".files", std::nullopt},
        {LayoutPlace::FileTrees, "ref", Lasting},
        {LayoutPlace::HarnessRunFolder, "run-1.json.00aa.tmp", RunRecordTemporaries},
        {LayoutPlace::HarnessRunFolder, "run-1.json.tmp", RunRecordTemporaries},
        {LayoutPlace::HarnessRunFolder, "run-1.json", Lasting},
        {LayoutPlace::HarnessRunFolder, ".json", std::nullopt},
        {LayoutPlace::WritebackTokens, "discard-00aa.json", DiscardIntents},
        {LayoutPlace::WritebackTokens, "00aa.pending", ApplyNotes},
        {LayoutPlace::WritebackTokens, "00aa.done", Lasting},
        {LayoutPlace::WritebackTokens, "00aa.old", std::nullopt},
        {LayoutPlace::Conflicts, "anything", std::nullopt},
    };
    for (const auto& c : cases) {
        // Looked up by place as well as by name, since a name has a meaning only in the folder it
        // is found in.
        const auto entry = named_entry(c.place, c.name);
        // Turns a missing entry into an empty optional, so that known and unknown names go through
        // the same comparison.
        EXPECT_EQ(entry ? std::optional(entry->finisher) : std::nullopt, c.finisher) << c.name;
    }
    // Being a named entry does not make a folder a place to look into: the draft has a finisher in
    // the table above, yet place_inside gives nothing for it. For source the empty answer means
    // that these naming rules do not reach into it.
    EXPECT_EQ(place_inside(LayoutPlace::Versioning, "save_points"), LayoutPlace::RecordFiles);
    EXPECT_EQ(place_inside(LayoutPlace::WorkspacesFolder, "ws-1"), LayoutPlace::WorkspaceRoot);
    EXPECT_EQ(place_inside(LayoutPlace::WorkspacesFolder, ".tavrins-draft-0011"), std::nullopt);
    EXPECT_EQ(place_inside(LayoutPlace::WorkspaceRoot, "source"), std::nullopt);  // the client's files
}

}  // namespace
}  // namespace tavrins::store
