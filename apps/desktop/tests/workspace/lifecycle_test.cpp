// Archive, reclaim, permanent delete, recover and the archive list, on real
// workspaces with real git repositories.
#include <chrono>

#include <gtest/gtest.h>

#include "runtime/apply_lock.hpp"
#include "tavrins/versioning/archive.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/writeback/writeback.hpp"
#include "workspace/row_state.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

// The tests compare this answer in full, so a change of its wording has to be made here too.
constexpr std::string_view kLocalOnlyWork =
    "This workspace has work that exists only here (unsaved or unpushed). Push or hand it off first, or use Remove "
    "(which keeps a recoverable copy) instead of deleting permanently.";

const auto tree = tree_snapshot;

// Sends the commands as JSON requests and then looks for their effects in the workspace's row, its
// folder, its archive records and the events sent out.
class WorkspaceLifecycle : public WorkspaceFixture {
protected:
    // Workspace `id` named `name` from a folder holding brief.txt; with
    // `git`, the folder is a committed repository, cloned into the copy.
    fs::path create(std::string_view id, bool git = false, std::string_view name = "Matter") {
        // The folder carries the id, so several workspaces in one test never share a source.
        const auto source = folder(fmt::format("src-{}", id));
        if (git) {
            committed_repository(source);
        } else {
            write_file(source / "brief.txt", "first draft\n");
        }
        // The name goes into the JSON text as it is, so a caller has to pass it already escaped;
        // the label test relies on this to send a tab.
        const auto out = call("workspace_create",
                              fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"{}","sourcePath":"{}"}}}})",
                                          id, name, source.string()));
        EXPECT_TRUE(out.resolved) << out.json();
        return workspace_root(id) / "source";
    }

    // Creation only makes copies; a row in place is written as older versions stored it.
    void set_payload(std::string_view id, std::string_view key, const std::string& value) {
        // The key becomes part of the SQL text, while the value and the id are bound as
        // parameters, so a path with quotes in it needs no escaping.
        ASSERT_TRUE(runtime_->store_database
                        .execute(fmt::format("UPDATE workspaces SET payload_json = json_set(payload_json, '$.{}', ?1) "
                                             "WHERE workspace_id = ?2",
                                             key),
                                 {value, std::string(id)})
                        .has_value());
    }

    // Serves the commands that need nothing but the id; a request with more fields, such as a
    // label, goes through call() directly.
    Outcome run(std::string_view command, std::string_view id) {
        return call(std::string(command), fmt::format(R"({{"req":{{"workspaceId":"{}"}}}})", id));
    }

    // A failed read and a missing state both give "", which matches neither "active" nor
    // "archived", so a comparison with either one fails.
    std::string state(std::string_view id) {
        auto stored = app::workspace::stored_workspace_state(*runtime_, id);
        return stored ? stored->value_or("") : "";
    }

    // Opens the store anew on every call, so the records come from what was written to disk. The
    // list command would give only the ids, not the label, state or reason the tests need.
    std::vector<versioning::WorkspaceArchiveRecord> archives(std::string_view id) {
        auto store = versioning::open_versioning_store(workspace_root(id));
        EXPECT_TRUE(store.has_value());
        auto listed = versioning::list_workspace_archives(*store, id);
        EXPECT_TRUE(listed.has_value());
        return listed ? *listed : std::vector<versioning::WorkspaceArchiveRecord>{};
    }

    // Read through workspace_get, whose request here is an array of arguments instead of an
    // object. The id must name an existing workspace.
    std::string current_checkpoint(std::string_view id) {
        return call("workspace_get", fmt::format(R"({{"req":["{}"]}})", id))
            .value.find("workspace")
            ->find("initialCheckpointId")
            ->as_string();
    }
};

// Follows one workspace through archive, recover and archive again, with refused calls in between
// that must change nothing.
TEST_F(WorkspaceLifecycle, ArchiveRecoverAndArchiveAgainReuseOneRecord) {
    const auto managed = create("ws");
    EXPECT_EQ(run("workspace_archive", "nope").json(), R"({"kind":"notFound"})");
    const auto archived = run("workspace_archive", "ws");
    ASSERT_TRUE(archived.resolved) << archived.json();
    // The archive's id is derived from the checkpoint's. Recovering leaves that checkpoint in
    // place, so the second archive arrives at the same id and finds the record already there.
    const std::string id = current_checkpoint("ws") + "-archive";
    EXPECT_EQ(archived.json(), fmt::format(R"({{"archiveId":"{}","warnings":[],"uiState":"success"}})", id));
    EXPECT_EQ(state("ws"), "archived");
    // Archiving leaves the copy on disk; only a reclaim removes it.
    EXPECT_TRUE(fs::exists(managed / "brief.txt"));
    EXPECT_EQ(run("workspace_archive", "ws").json(), R"({"kind":"conflict"})");
    EXPECT_EQ(run("workspace_reclaim", "ws").json(), R"({"kind":"conflict"})");

    ASSERT_TRUE(run("workspace_recover", "ws").resolved);
    EXPECT_EQ(state("ws"), "active");
    EXPECT_EQ(run("workspace_recover", "ws").json(), R"({"kind":"conflict"})");
    ASSERT_EQ(archives("ws").size(), 1U);
    // The row is active again, but the record still says Archived. After a reclaim it is
    // different: there the recovery turns the record to Recovered.
    EXPECT_EQ(archives("ws")[0].state, versioning::WorkspaceArchiveState::Archived);
    EXPECT_EQ(archives("ws")[0].label, "Matter");
    EXPECT_EQ(run("workspace_archive", "ws").value.find("archiveId")->as_string(), id);
    EXPECT_EQ(run("workspace_list_archives", "ws").json(),
              fmt::format(R"({{"archiveIds":["{}"],"uiState":"success"}})", id));
    // Four changes, four events: the calls answered with notFound or conflict must not announce
    // anything.
    EXPECT_EQ(
        events(),
        (std::vector<std::string>{
            R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"ws","runId":null,"detail":"Workspace created"})",
            R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"ws","runId":null,"detail":"Workspace archived"})",
            R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"ws","runId":null,"detail":"Workspace recovered"})",
            R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"ws","runId":null,"detail":"Workspace archived"})"}));
}

// Without a label in the request, the display name is made to fit the rule for labels. A label the
// caller gives is held to the same rule but refused instead of mended.
TEST_F(WorkspaceLifecycle, ALabelIsDerivedFromADisplayNameThatBreaksTheRule) {
    struct Case {
        std::string id;
        std::string display_json;  // inside a JSON string
        std::string label;
    };
    // Outer spaces are trimmed, and a slash or a tab becomes a hyphen. Nothing usable is left of
    // "..", so the id takes its place. The last name has 119 letters and a two-byte character, 121
    // bytes in all; that character is dropped whole, as cutting between its bytes would leave
    // broken UTF-8.
    const std::vector<Case> cases{
        {"ws-a", "  Smith / Jones ", "Smith - Jones"},
        {"ws-b", "tab\\there", "tab-here"},
        {"ws-c", "..", "ws-c"},
        {"ws-d", std::string(119, 'x') + "\xC3\xA9", std::string(119, 'x')},
    };
    for (const auto& c : cases) {
        create(c.id, false, c.display_json);
        const auto out = run("workspace_archive", c.id);
        ASSERT_TRUE(out.resolved) << c.id << out.json();
        ASSERT_EQ(archives(c.id).size(), 1U);
        EXPECT_EQ(archives(c.id)[0].label, c.label) << c.id;
    }
    create("ws-e");
    // The single leading space is enough to break the rule, and the workspace must still be active
    // after the refusal.
    const auto labelled = call("workspace_archive", R"({"req":{"workspaceId":"ws-e","label":" padded"}})");
    const std::string message = labelled.value.find("message")->as_string();
    EXPECT_TRUE(message.starts_with("versioning error: ")) << message;
    EXPECT_TRUE(message.ends_with("invalid workspace archive label:  padded")) << message;
    EXPECT_EQ(state("ws-e"), "active");
}

TEST_F(WorkspaceLifecycle, ReclaimRemovesTheCopyAndRecoverRestoresIt) {
    const auto managed = create("ws", true);
    // Neither committed nor present in the source folder, so its return after the recovery shows
    // that the reclaim stored the copy as it stood.
    write_file(managed / "draft.txt", "unsaved\n");
    const auto reclaimed = run("workspace_reclaim", "ws");
    ASSERT_TRUE(reclaimed.resolved) << reclaimed.json();
    // Unsaved work is only a warning here, while a permanent delete refuses it, because a reclaim
    // can be undone.
    EXPECT_EQ(wire::to_compact_json(*reclaimed.value.find("warnings")), R"(["uncapturedChanges"])");
    const std::string archive_id = reclaimed.value.find("archiveId")->as_string();
    // Only the two ends of the id are compared; the part between them is left open.
    EXPECT_TRUE(archive_id.starts_with("ws-reclaim-") && archive_id.ends_with("-archive")) << archive_id;
    EXPECT_EQ(state("ws"), "archived");
    EXPECT_FALSE(fs::exists(managed));
    // The .tavrins folder has to outlive the copy: the archive records read next come from a store
    // opened under this same root.
    EXPECT_EQ(entries_of(workspace_root("ws")), (std::vector<std::string>{".tavrins"}));
    const auto record = archives("ws").at(0);
    EXPECT_EQ(record.reason, versioning::WorkspaceArchiveReason::CloseOut);
    EXPECT_EQ(record.audit_ref, "ws-reclaim-audit");
    EXPECT_EQ(record.oplog_id, "ws-import-oplog");

    // While the copy is gone, a command that reads its files answers with an error instead of an
    // empty tree.
    EXPECT_TRUE(call("workspace_file_tree", R"({"req":{"workspaceId":"ws"}})")
                    .value.find("message")
                    ->as_string()
                    .starts_with("inspect workspace tree: "));
    ASSERT_TRUE(run("workspace_recover", "ws").resolved);
    EXPECT_EQ(state("ws"), "active");
    EXPECT_EQ(read_file(managed / "draft.txt"), "unsaved\n");
    EXPECT_EQ(read_file(managed / "brief.txt"), "first draft\n");
    const auto recovered = archives("ws").at(0);
    // The record is the one the reclaim wrote, now moved on to Recovered.
    EXPECT_EQ(recovered.state, versioning::WorkspaceArchiveState::Recovered);
    EXPECT_EQ(recovered.recovered_audit_ref, "ws-recover-audit");
    EXPECT_EQ(
        events().back(),
        R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"ws","runId":null,"detail":"Workspace recovered"})");
}

// No checkpoint records a copy's ".tavrins" entries, links or empty
// folders, yet they are the client's: a reclaim keeps them and the recovery
// puts them back where they stood.
TEST_F(WorkspaceLifecycle, ReclaimAndRecoverKeepWhatNoCheckpointRecords) {
    // Built by hand because create() makes only a plain source, and this one needs its own
    // .tavrins entries and an empty folder.
    const auto source = folder("src-notes");
    write_file(source / "brief.txt", "first draft\n");
    write_file(source / ".tavrins" / "notes.txt", "client notes\n");
    write_file(source / "sub" / ".tavrins" / "x.txt", "nested\n");
    fs::create_directories(source / "Korrespondenz");
    ASSERT_TRUE(call("workspace_create",
                     fmt::format(R"({{"req":{{"workspaceId":"ws","displayName":"Matter","sourcePath":"{}"}}}})",
                                 source.string()))
                    .resolved);
    const auto managed = workspace_root("ws") / "source";
    // Made in the copy after creation, with a relative target, so that it must come back as the
    // same link.
    fs::create_symlink("brief.txt", managed / "latest");
    const auto before = tree(managed);
    // Makes sure that creation brought these files into the copy at all; if it had not, the
    // comparison at the end could pass without them.
    ASSERT_EQ(before.at(".tavrins/notes.txt"), "client notes\n");
    ASSERT_EQ(before.at("sub/.tavrins/x.txt"), "nested\n");

    ASSERT_TRUE(run("workspace_reclaim", "ws").resolved);
    EXPECT_FALSE(fs::exists(managed));
    EXPECT_EQ(entries_of(workspace_root("ws")), (std::vector<std::string>{".tavrins"}));
    ASSERT_TRUE(run("workspace_recover", "ws").resolved);
    EXPECT_EQ(tree(managed), before);
    // Reads the link itself and does not follow it, so a plain copy of brief.txt in its place
    // would not pass.
    EXPECT_EQ(fs::read_symlink(managed / "latest"), "brief.txt");
    EXPECT_TRUE(fs::is_directory(managed / "Korrespondenz"));
}

// What a crash leaves in the middle of an apply's writeback: the tree half
// written and a lock naming the checkpoint from before the apply. Putting
// the workspace away undoes it first, so what comes back is the tree as it
// was, and nothing is left to undo later.
TEST_F(WorkspaceLifecycle, AnApplyACrashCutOffIsUndoneBeforeTheWorkspaceIsPutAway) {
    for (const std::string command : {"workspace_archive", "workspace_reclaim"}) {
        SCOPED_TRACE(command);
        // Each command gets a workspace of its own, as the first round leaves its workspace
        // changed and recovered.
        const std::string id = command == "workspace_archive" ? "ws-archive" : "ws-reclaim";
        const auto managed = create(id);
        write_file(managed / "brief.txt", "half written\n");
        const auto tokens = writeback::writeback_token_dir(managed).value();
        // The lock's text is the checkpoint to go back to. This one was taken at creation, when
        // brief.txt held "first draft".
        write_file(tokens / "crashed.lock", current_checkpoint(id));

        const auto out = run(command, id);
        ASSERT_TRUE(out.resolved) << out.json();
        // The lock must be gone as soon as the command answers. Left behind, it could have the
        // tree rolled back again later, over newer work.
        EXPECT_FALSE(fs::exists(tokens / "crashed.lock"));
        ASSERT_TRUE(run("workspace_recover", id).resolved);
        // Had the command stored the tree as it found it, "half written" would come back here as
        // if it were the client's own text.
        EXPECT_EQ(read_file(managed / "brief.txt"), "first draft\n");
    }
}

// For a folder used in place, both commands drop only the row and leave the files alone, since the
// folder belongs to the client.
TEST_F(WorkspaceLifecycle, AFolderUsedInPlaceOnlyLosesItsRow) {
    for (const char* id : {"ws-reclaim", "ws-delete"}) {
        const auto in_place = create(id, true);
        // The copy made by create() plays the client's folder from here on: the row now says that
        // it is used where it stands.
        set_payload(id, "source_mode", "reference-in-place");
        write_file(in_place / "untracked.txt", "x");
    }
    // The archive id is empty because nothing was archived. The unsaved file is reported, but it
    // does not stop the command, as no file is removed.
    EXPECT_EQ(run("workspace_reclaim", "ws-reclaim").json(),
              R"({"archiveId":"","warnings":["uncapturedChanges"],"uiState":"success"})");
    // The same untracked file would make a permanent delete of a managed copy fail; here it is
    // only a warning.
    EXPECT_EQ(run("workspace_delete_permanently", "ws-delete").json(),
              R"({"warnings":["uncapturedChanges"],"uiState":"success"})");
    // Both rows are gone, also the reclaimed one, which for a managed copy would have stayed as
    // archived.
    EXPECT_EQ(row_count(), 0);
    for (const char* id : {"ws-reclaim", "ws-delete"}) {
        EXPECT_EQ(read_file(workspace_root(id) / "source" / "untracked.txt"), "x") << id;
    }
}

TEST_F(WorkspaceLifecycle, DeleteRefusesLocalOnlyWorkAndOtherwiseRemovesEverything) {
    const auto managed = create("ws", true);
    write_file(managed / "untracked.txt", "x");
    const auto refused = run("workspace_delete_permanently", "ws");
    EXPECT_EQ(refused.value.find("message")->as_string(), kLocalOnlyWork);
    // The refusal comes before anything is touched, so the row and the file are both still there.
    EXPECT_EQ(row_count(), 1);
    EXPECT_TRUE(fs::exists(managed / "untracked.txt"));

    fs::remove(managed / "untracked.txt");
    EXPECT_EQ(run("workspace_delete_permanently", "ws").json(), R"({"warnings":[],"uiState":"success"})");
    EXPECT_EQ(row_count(), 0);
    EXPECT_FALSE(fs::exists(workspace_root("ws")));
    // The row went with the folder, so a second delete no longer knows the workspace.
    EXPECT_EQ(run("workspace_delete_permanently", "ws").json(), R"({"kind":"notFound"})");
    // The deletion is still the last event, so the failed second delete sent none.
    EXPECT_EQ(
        events().back(),
        R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"ws","runId":null,"detail":"Workspace deleted"})");
}

// The copy is a clone whose upstream is the source folder, so a commit made only in the copy
// counts as unpushed although its tree is clean.
TEST_F(WorkspaceLifecycle, CommitsTheUpstreamLacksAreUnpushedWork) {
    const auto managed = create("ws", true);
    write_file(managed / "brief.txt", "second draft\n");
    git(managed, {"commit", "-q", "-am", "second"});
    EXPECT_EQ(run("workspace_delete_permanently", "ws").value.find("message")->as_string(), kLocalOnlyWork);
    write_file(managed / "new.txt", "x");
    // The same work that stops a permanent delete becomes warnings on archive. With the new file
    // both apply, the unsaved changes listed first.
    EXPECT_EQ(wire::to_compact_json(*run("workspace_archive", "ws").value.find("warnings")),
              R"(["uncapturedChanges","unpushedWork"])");
}

TEST_F(WorkspaceLifecycle, NothingInTheCopysRepositoryRunsWhenTheGateLooksAtIt) {
    // Every copy's repository names programs the git program would start
    // while it looks at the copy: a clean filter for every file, hooks and a
    // pager. Each planted program logs its name.
    const auto log = dir_.path() / "ran.log";
    const auto planted = folder("bin") / "planted.sh";
    write_file(planted, "#!/bin/sh\necho \"$TAVRINS_PLANTED\" >> '" + log.string() + "'\ncat\n");
    fs::permissions(planted, fs::perms::owner_all);
    // Builds a workspace whose copy names the planted programs. They are planted after creation,
    // so only the commands that follow are tested and not the cloning.
    const auto hostile = [&](std::string_view id) {
        const auto source = folder(fmt::format("src-{}", id));
        committed_repository(source);
        write_file(source / ".gitattributes", "* filter=evil\n");
        git(source, {"add", ".gitattributes"});
        git(source, {"commit", "-q", "-m", "attributes"});
        EXPECT_TRUE(call("workspace_create",
                         fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"Matter","sourcePath":"{}"}}}})", id,
                                     source.string()))
                        .resolved);
        const auto managed = workspace_root(id) / "source";
        for (const char* key : {"filter.evil.clean", "filter.evil.smudge", "filter.evil.process", "diff.external",
                                "core.pager", "pager.status", "core.fsmonitor", "alias.st"}) {
            git(managed, {"config", key, "TAVRINS_PLANTED=" + std::string(key) + " " + planted.string()});
        }
        for (const char* hook : {"post-index-change", "reference-transaction", "pre-auto-gc", "fsmonitor-watchman"}) {
            write_file(managed / ".git" / "hooks" / hook,
                       "#!/bin/sh\nTAVRINS_PLANTED=" + std::string(hook) + " exec " + planted.string() + "\n");
            fs::permissions(managed / ".git" / "hooks" / hook, fs::perms::owner_all);
        }
        // A file whose time changed must be read again to tell whether it
        // changed, through its clean filter.
        fs::last_write_time(managed / "brief.txt", fs::last_write_time(managed / "brief.txt") + std::chrono::hours(1));
        return managed;
    };
    // One workspace for each command, since each command leaves its own in another state.
    const auto archived = hostile("ws-archive");
    hostile("ws-reclaim");
    const auto deleted = hostile("ws-delete");

    // An empty list shows that brief.txt, whose time alone changed, was found unchanged without
    // the help of its filter.
    EXPECT_EQ(wire::to_compact_json(*run("workspace_archive", "ws-archive").value.find("warnings")), "[]");
    const auto reclaimed = run("workspace_reclaim", "ws-reclaim");
    EXPECT_TRUE(reclaimed.resolved) << reclaimed.json();
    EXPECT_EQ(wire::to_compact_json(*reclaimed.value.find("warnings")), "[]");
    // Shows that the gate really looks at this copy: one untracked file makes it refuse, and once
    // the file is removed the delete goes through.
    write_file(deleted / "untracked.txt", "x");
    EXPECT_EQ(run("workspace_delete_permanently", "ws-delete").value.find("message")->as_string(), kLocalOnlyWork);
    fs::remove(deleted / "untracked.txt");
    EXPECT_EQ(run("workspace_delete_permanently", "ws-delete").json(), R"({"warnings":[],"uiState":"success"})");
    // Has to come before the git program is run below, as that is expected to write the log.
    EXPECT_FALSE(fs::exists(log)) << read_file(log);

    // The git program, asked what the gate asks, does run them.
    (void)platform::run_process({"git", "-C", archived.string(), "status", "--porcelain"},
                                platform::current_environment());
    // Proves that the planted programs work; without it, the missing log above could simply mean
    // they were set up wrongly. The archived copy is used because archiving leaves it on disk.
    EXPECT_TRUE(fs::exists(log));
}

// A missing folder counts as no local work and as nothing left to remove, so the row can always be
// cleared.
TEST_F(WorkspaceLifecycle, DeleteWorksWhenTheCopyWasRemovedByHand) {
    for (const char* id : {"ws-active", "ws-archived"}) create(id);
    ASSERT_TRUE(run("workspace_archive", "ws-archived").resolved);
    // One workspace loses only its copy and keeps its .tavrins folder; the other loses its whole
    // folder, archive store included.
    fs::remove_all(workspace_root("ws-active") / "source");
    fs::remove_all(workspace_root("ws-archived"));
    for (const char* id : {"ws-active", "ws-archived"}) {
        EXPECT_TRUE(run("workspace_delete_permanently", id).resolved) << id;
        // For the first workspace this also shows that the remaining .tavrins folder was removed.
        EXPECT_FALSE(fs::exists(workspace_root(id))) << id;
    }
    EXPECT_EQ(row_count(), 0);
}

// The folder and the row have to go together: if the row cannot be deleted, the files must all be
// there afterwards.
TEST_F(WorkspaceLifecycle, ADeleteWhoseRowStaysLeavesTheWorkspaceWhole) {
    const auto managed = create("ws");
    const auto before = tree_snapshot(workspace_root("ws"));
    // The trigger aborts every delete of a workspace row with the message of a full disk, so the
    // failure strikes exactly at the database step.
    ASSERT_TRUE(runtime_->store_database
                    .execute("CREATE TRIGGER full_disk BEFORE DELETE ON workspaces "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                    .has_value());
    const auto out = run("workspace_delete_permanently", "ws");
    EXPECT_FALSE(out.resolved);
    EXPECT_TRUE(out.value.find("message")->as_string().starts_with("store error: ")) << out.json();
    EXPECT_EQ(row_count(), 1);
    // Compares the whole workspace folder and not just the copy, so a lost file in .tavrins would
    // show as well.
    EXPECT_EQ(tree_snapshot(workspace_root("ws")), before);
    // Nothing may remain beside the workspace either, such as a folder moved aside for a removal
    // that did not happen.
    EXPECT_EQ(entries_of(store_root() / "workspaces"), std::vector<std::string>{"ws"});
    EXPECT_EQ(read_file(managed / "brief.txt"), "first draft\n");
}

// The path in a row is only a claim: both removing commands must check it against the workspace's
// own folder before they delete anything.
TEST_F(WorkspaceLifecycle, NothingIsRemovedOutsideTheWorkspacesOwnFolder) {
    create("ws");
    create("other");
    // A payload naming another workspace's copy must not lead to its removal.
    const auto other = (workspace_root("other") / "source").string();
    set_payload("ws", "managed_path", other);
    for (const char* command : {"workspace_delete_permanently", "workspace_reclaim"}) {
        const auto out = run(command, "ws");
        EXPECT_FALSE(out.resolved) << command;
        EXPECT_TRUE(out.value.find("message")->as_string().starts_with("refusing to remove ")) << out.json();
    }
    // Both rows and both copies survive, the one the payload named and the one that belongs to
    // "ws".
    EXPECT_EQ(row_count(), 2);
    EXPECT_TRUE(fs::exists(workspace_root("other") / "source" / "brief.txt"));
    EXPECT_TRUE(fs::exists(workspace_root("ws") / "source" / "brief.txt"));
}

TEST_F(WorkspaceLifecycle, EveryChangeWaitsForNoApplyAndAnswersConflictWhileOneRuns) {
    create("ws");
    {
        // Held by the test in place of a running apply. The commands run on this same thread, so
        // one that waited for the lock instead of answering would never return.
        auto locked = runtime::apply_lock(*runtime_, "ws");
        ASSERT_TRUE(locked.has_value());
        for (const char* command :
             {"workspace_archive", "workspace_reclaim", "workspace_delete_permanently", "workspace_recover"}) {
            EXPECT_EQ(run(command, "ws").json(), R"({"kind":"conflict"})") << command;
        }
    }
    // None of the refused commands may have changed the state on its way to the conflict.
    EXPECT_EQ(state("ws"), "active");
    // The lock ended with the block above, so the command refused a moment ago now succeeds.
    EXPECT_TRUE(run("workspace_archive", "ws").resolved);
}

// A workspace without archives is a success with an empty list; only an unknown id is notFound.
TEST_F(WorkspaceLifecycle, ListArchivesIsEmptyBeforeAnyArchive) {
    create("ws");
    EXPECT_EQ(run("workspace_list_archives", "ws").json(), R"({"archiveIds":[],"uiState":"success"})");
    EXPECT_EQ(run("workspace_list_archives", "nope").json(), R"({"kind":"notFound"})");
}

}  // namespace
}  // namespace tavrins::testing
