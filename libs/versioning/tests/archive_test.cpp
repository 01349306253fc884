/*
 * Exercises the life of a workspace archive record in a real store on disk: creation, refusal,
 * recovery and listing. Each fixture test starts from one checkpoint of a small source tree, and
 * requests refer to that checkpoint by id. Results are checked twice where it matters, in the
 * value a call returns and in the record file it leaves, so a refused or repeated call that
 * rewrites the file is caught. Recovery needs its steps in order: archive, keep the unrecorded
 * entries, remove the tree, then restore.
 */
#include "tavrins/versioning/archive.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/restore.hpp"
#include "test_support.hpp"

namespace tavrins::versioning {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::tree_contents;
using testing::write_file;

class ArchiveTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        write_file(source / "brief.txt", "the matter's brief");
        write_file(source / "docs/notes.md", "notes\n");
        fs::create_directories(source / "exhibits" / "empty");
        // Comes after the writes because the checkpoint captures the tree as it stands. The empty
        // folder is part of it, which the recovery test relies on.
        checkpoint = make_checkpoint();
    }

    // Can be called again after the tree changes to get a further checkpoint. A failure is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value; the
    // caller then gets an empty id.
    std::string make_checkpoint() {
        const WorkspaceCheckpointContext ws{"ws", source, "ws-initial", "ws-initial"};
        const UnixMillisClock clock = []() -> std::expected<std::int64_t, platform::PlatformError> { return 9; };
        auto created = create_local_checkpoint(store, ws, "import", clock);
        EXPECT_TRUE(created.has_value());
        return created ? created->manifest.id : "";
    }

    // Every request is bound to the fixture's checkpoint and the fixed time 1000, so two calls
    // with the same arguments give equal requests. Tests change single fields afterwards.
    NewWorkspaceArchive archive_of(std::string id, std::string workspace = "ws") const {
        return {std::move(id),      std::move(workspace), checkpoint, "ws-import-oplog",
                "ws-archive-audit", "Matter W",           1000,       WorkspaceArchiveReason::ManualArchive};
    }

    // value() throws when there is no path, so pass only ids that are valid.
    fs::path record_path(std::string_view id) const { return workspace_archive_record_path(store, id).value(); }

    // Set once in SetUp; a later make_checkpoint() call does not change it.
    std::string checkpoint;
};

TEST(WorkspaceArchiveId, IsTheCheckpointFollowedByArchive) {
    EXPECT_EQ(workspace_archive_id("ws-1-save-point-00ff-5-2"), "ws-1-save-point-00ff-5-2-archive");
}

TEST_F(ArchiveTest, CreatingTwiceKeepsTheFirstRecord) {
    auto first = create_workspace_archive(store, archive_of("ws-archive"));
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->state, WorkspaceArchiveState::Archived);
    EXPECT_EQ(first->label, "Matter W");
    EXPECT_FALSE(first->recovered_at_unix_millis.has_value());
    // The raw text is kept because comparing parsed records would miss a rewrite that yields equal
    // fields.
    const std::string stored = read_file(record_path("ws-archive"));

    // Id, workspace and checkpoint match the first request, while label, time and reason differ.
    // Those three do not make it a conflict: the call succeeds and returns the stored record with
    // the old values.
    NewWorkspaceArchive again = archive_of("ws-archive");
    again.label = "Another label";
    again.at_unix_millis = 2000;
    again.reason = WorkspaceArchiveReason::CloseOut;
    auto second = create_workspace_archive(store, std::move(again));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(read_file(record_path("ws-archive")), stored);
}

TEST_F(ArchiveTest, AnIdStaysBoundToItsWorkspaceAndCheckpoint) {
    ASSERT_TRUE(create_workspace_archive(store, archive_of("ws-archive")).has_value());
    const std::string stored = read_file(record_path("ws-archive"));
    const std::string message =
        "invalid versioning layout: workspace archive id already targets a different workspace/checkpoint: ws-archive";

    auto other_workspace = create_workspace_archive(store, archive_of("ws-archive", "ws-2"));
    ASSERT_FALSE(other_workspace.has_value());
    EXPECT_EQ(other_workspace.error().message(), message);

    // The changed tree gives a checkpoint with another id, the only field in which this request
    // differs from the stored record.
    write_file(source / "brief.txt", "changed");
    NewWorkspaceArchive later = archive_of("ws-archive");
    later.checkpoint_id = make_checkpoint();
    auto other_checkpoint = create_workspace_archive(store, std::move(later));
    ASSERT_FALSE(other_checkpoint.has_value());
    EXPECT_EQ(other_checkpoint.error().message(), message);
    EXPECT_EQ(read_file(record_path("ws-archive")), stored);
}

TEST_F(ArchiveTest, IdAndLabelRulesComeFirstAndWriteNothing) {
    struct Case {
        std::string id;
        std::string label;
        std::string message;
    };
    // The longest label accepted here: 120 bytes pass, and the row below that adds one more is
    // refused.
    const std::string ok_label(120, 'l');
    // The row with "a b" and an empty label expects the id in its message, so the id is judged
    // before the label.
    const Case cases[] = {
        {"", "x", "invalid workspace archive id: "},
        {"ws.1", "x", "invalid workspace archive id: ws.1"},
        {"a b", "", "invalid workspace archive id: a b"},
        {"\xc3\xa4", "x", "invalid workspace archive id: \xc3\xa4"},
        {"ws-1_archive", ok_label + "l", "invalid workspace archive label: " + ok_label + "l"},
        {"ws-1_archive", " x", "invalid workspace archive label:  x"},
        {"ws-1_archive", "a\tb", "invalid workspace archive label: a\tb"},
        {"ws-1_archive", "a/b", "invalid workspace archive label: a/b"},
        {"ws-1_archive", "a\\b", "invalid workspace archive label: a\\b"},
    };
    for (const Case& c : cases) {
        NewWorkspaceArchive archive = archive_of(c.id);
        archive.label = c.label;
        auto created = create_workspace_archive(store, std::move(archive));
        ASSERT_FALSE(created.has_value()) << c.id << " " << c.label;
        EXPECT_EQ(created.error(), VersioningError::invalid_layout(c.message));
    }
    // Only this id is valid among the rows, so only its bad labels could have led to a record
    // file.
    EXPECT_FALSE(fs::exists(layout_of(store).workspace_archives / record_file_name("ws-1_archive")));

    for (const std::string& label : {ok_label, std::string("Matter W"), [] {
                                         std::string wide;
                                         for (int i = 0; i < 40; ++i) wide += "\xe2\x82\xac";  // 120 bytes
                                         return wide;
                                     }()}) {
        NewWorkspaceArchive archive = archive_of("ws-1_archive");
        archive.label = label;
        EXPECT_TRUE(create_workspace_archive(store, std::move(archive)).has_value()) << label;
        // Without this the next round would get the earlier record back instead of storing its own
        // label.
        fs::remove(record_path("ws-1_archive"));
    }
}

TEST_F(ArchiveTest, AnIncompleteCheckpointCannotBeArchivedOrRecovered) {
    // Archived while the manifest is still whole, so that the recovery below finds a record and
    // fails on the checkpoint alone.
    ASSERT_TRUE(create_workspace_archive(store, archive_of("ws-archive")).has_value());
    const fs::path manifest_file = layout_of(store).checkpoints / checkpoint / "manifest.json";
    auto manifest = read_checkpoint_manifest(store, checkpoint).value();
    manifest.audit_refs.clear();
    write_file(manifest_file, wire::to_json_pretty(manifest));
    const auto incomplete =
        VersioningError::invalid_layout(fmt::format("checkpoint {} missing composite audit refs", checkpoint));

    // A new id is needed, as "ws-archive" already has a record that a repeated request could
    // return.
    auto created = create_workspace_archive(store, archive_of("other-archive"));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), incomplete);
    auto recovered = recover_workspace_archive(store, "ws-archive");
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(recovered.error(), incomplete);
}

// The archived checkpoint's folders come back with its files, empty ones
// included, and only those: what the reclaim kept adds links and ".tavrins"
// entries, not the empty folders made since.
TEST_F(ArchiveTest, RecoveryRestoresTheTreeAndMarksTheRecordOnce) {
    const WorkspaceArchiveRecord archived = create_workspace_archive(store, archive_of("ws-archive")).value();
    const auto saved = tree_contents(source);
    fs::create_directories(source / "made-later");
    // Has to run before the tree is removed, while its entries can still be read.
    ASSERT_TRUE(keep_unrecorded_entries(store, source).has_value());
    fs::remove_all(source);  // the managed copy was reclaimed

    auto recovered = restore_archive_and_mark_recovered(store, "ws-archive", source, 5000, "ws-recover-audit", removal);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_EQ(tree_contents(source), saved);
    EXPECT_TRUE(fs::is_directory(source / "exhibits" / "empty"));
    EXPECT_FALSE(fs::exists(source / "made-later"));
    EXPECT_EQ(recovered->manifest.id, checkpoint);

    // Whole records are compared, so a change to any field other than these three fails the test.
    WorkspaceArchiveRecord expected = archived;
    expected.state = WorkspaceArchiveState::Recovered;
    expected.recovered_at_unix_millis = 5000;
    expected.recovered_audit_ref = "ws-recover-audit";
    EXPECT_EQ(recovered->record, expected);
    EXPECT_EQ(read_workspace_archive(store, "ws-archive").value(), expected);
    // Archiving the same checkpoint again returns the recovered record as it is.
    EXPECT_EQ(create_workspace_archive(store, archive_of("ws-archive")).value(), expected);

    // The folder exists again, but the recovered state alone refuses the call. The record keeps
    // 5000 and the first audit ref, not 6000 and "again".
    auto twice = restore_archive_and_mark_recovered(store, "ws-archive", source, 6000, "again", removal);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), VersioningError::invalid_layout("workspace archive is not recoverable: ws-archive"));
    EXPECT_EQ(read_workspace_archive(store, "ws-archive").value(), expected);
}

TEST_F(ArchiveTest, ListingGivesTheWorkspacesRecordsByIdAndSkipsNonRecords) {
    // A folder without records and a missing folder both give an empty list, not an error.
    EXPECT_TRUE(list_workspace_archives(store, "ws").value().empty());
    fs::remove_all(layout_of(store).workspace_archives);
    EXPECT_TRUE(list_workspace_archives(store, "ws").value().empty());

    // Created out of order, so the order must come from the listing. "a-archive" precedes "ab"
    // because '-' (0x2D) is below 'b' (0x62). "ab" precedes "ab-x" as its prefix; sorting names
    // that end in ".json" would swap these two, since '-' is below '.' (0x2E).
    for (const char* id : {"b-archive", "ab-x", "a-archive", "ab"}) {
        ASSERT_TRUE(create_workspace_archive(store, archive_of(id)).has_value()) << id;
    }
    ASSERT_TRUE(create_workspace_archive(store, archive_of("c-archive", "ws-2")).has_value());
    const fs::path folder = layout_of(store).workspace_archives;
    // None of these counts as a record: the extension's case matters, another extension is passed
    // over, and so is a folder with the right one. The text is no JSON, so reading either file
    // would fail the listing.
    write_file(folder / "record.JSON", "not read");
    write_file(folder / "x.tmp", "not read");
    fs::create_directories(folder / "sub.json");

    auto listed = list_workspace_archives(store, "ws");
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    std::vector<std::string> ids;
    for (const auto& r : *listed) ids.push_back(r.archive_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a-archive", "ab", "ab-x", "b-archive"}));

    // Valid JSON that is no archive record. It fails the whole listing, even though "ws-2" has a
    // good record of its own: an unreadable record is reported, not skipped.
    write_file(folder / "notes.json", R"({"title":"not an archive"})");
    auto broken = list_workspace_archives(store, "ws-2");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), VersioningError::Kind::Json);
}

}  // namespace
}  // namespace tavrins::versioning
