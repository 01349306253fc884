#include "workspace/create.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/startup.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/testing/write_order.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "workspace/claim.hpp"
#include "workspace/path_checks.hpp"
#include "workspace/source_adoption.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

using wire::IpcErrorDto;

std::string create_req(std::string_view id, const fs::path& source, std::string_view extra = "") {
    return fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"Akte  Meyer ","sourcePath":"{}"{}}}}})", id,
                       source.string(), extra);
}

class WorkspaceCreate : public WorkspaceFixture {
protected:
    // The answer must be a rejection with exactly this error, and nothing of
    // the workspace may be left: no row, no folder, no event.
    void expect_refused(const Outcome& out, const IpcErrorDto& error, std::string_view id) {
        EXPECT_FALSE(out.resolved) << out.json();
        EXPECT_EQ(out.json(), wire::to_compact_json(wire::ipc_error_to_json(error)));
        EXPECT_FALSE(fs::exists(workspace_root(id))) << id;
        EXPECT_EQ(row_count(), 0);
        EXPECT_TRUE(events().empty());
    }
};

TEST_F(WorkspaceCreate, CopiesTheSourceRecordsTheFirstCheckpointAndAnnouncesIt) {
    const auto source = folder("matter");
    write_file(source / "brief.txt", "draft");
    write_file(source / ".hidden", "h");
    write_file(source / "docs" / "node_modules" / "dep.js", "x");
    write_file(source / "Node_Modules" / "kept.js", "k");
    write_file(source / "sub" / ".git" / "config", "nested project");
    fs::create_directories(source / "empty");
    write_file(dir_.path() / "outside" / "secret.txt", "s");
    fs::create_directory_symlink(dir_.path() / "outside", source / "linked-folder");
    fs::create_symlink(dir_.path() / "outside" / "secret.txt", source / "linked-file");
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);

    auto out = call("workspace_create", create_req("ws-1", source));
    ASSERT_TRUE(out.resolved) << out.json();
    const auto managed = workspace_root("ws-1") / "source";
    EXPECT_EQ(out.json(),
              fmt::format(R"({{"workspace":{{"workspaceId":"ws-1","displayName":"Akte  Meyer ","state":"active",)"
                          R"("managedPath":"{}","initialCheckpointId":"ws-1-initial-import",)"
                          R"("sourceMode":"copy-in"}},"uiState":"success"}})",
                          managed.string()));
    EXPECT_EQ(events(), std::vector<std::string>{R"(workspaceRuntimeEvent {"kind":"workspace_list_changed",)"
                                                 R"("workspaceId":"ws-1","runId":null,"detail":"Workspace created"})"});

    EXPECT_EQ(entries_of(workspace_root("ws-1")), (std::vector<std::string>{".tavrins", "source"}));
    EXPECT_EQ(entries_of(managed),
              (std::vector<std::string>{".hidden", "Node_Modules", "brief.txt", "docs", "empty", "sub"}));
    EXPECT_TRUE(entries_of(managed / "docs").empty());
    EXPECT_EQ(read_file(managed / "sub" / ".git" / "config"), "nested project");
    EXPECT_EQ(read_file(source / "brief.txt"), "draft");

    const versioning::VersioningStore store{workspace_root("ws-1"), workspace_root("ws-1") / ".tavrins" / "versioning"};
    EXPECT_EQ(versioning::read_checkpoint_manifest(store, "ws-1-initial-import")->audit_refs,
              std::vector<std::string>{"ws-1-import-audit"});
    const auto save_point = versioning::read_save_point(store, "Imported original source");
    ASSERT_TRUE(save_point.has_value());
    EXPECT_EQ(save_point->checkpoint_id, "ws-1-initial-import");
    EXPECT_EQ(save_point->oplog_id, "ws-1-import-oplog");
    EXPECT_EQ(save_point->kind, versioning::OplogKind::Import);

    const auto row = runtime_->store_database.fetch_one("SELECT state, schema_version, payload_json FROM workspaces");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text(0).value(), "active");
    EXPECT_EQ(row->integer(1).value(), 3);
    EXPECT_EQ(
        row->text(2).value(),
        fmt::format(R"({{"managed_path":"{}","initial_checkpoint_id":"ws-1-initial-import",)"
                    R"("current_checkpoint_id":"ws-1-initial-import","source_mode":"copy-in","source_path":"{}"}})",
                    managed.string(), fs::canonical(source).string()));
}

TEST_F(WorkspaceCreate, RefusesBeforeTheClaimWithoutLeavingAnything) {
    const auto source = folder("matter");
    write_file(source / "a.txt", "a");
    write_file(dir_.path() / "home" / "file.txt", "f");
    fs::create_directory_symlink(source, dir_.path() / "home" / "link");
    struct Case {
        std::string id;
        fs::path source;
        std::string extra;
        IpcErrorDto error;
    };
    const std::vector<Case> cases{
        {"ws", dir_.path() / "home" / "missing", "", IpcErrorDto::not_found()},
        {"bad.id", dir_.path() / "home" / "missing", "", IpcErrorDto::not_found()},
        {"ws", dir_.path() / "home" / "file.txt", "", IpcErrorDto::not_found()},
        {"ws", dir_.path() / "home" / "link", "", IpcErrorDto::forbidden()},
        {"ws", "relative/matter", "", IpcErrorDto::forbidden()},
        {"ws", source.string() + "\\u0000garbage", "", IpcErrorDto::forbidden()},
        {"ws", store_root(), "", IpcErrorDto::forbidden()},
        {"ws", store_root() / "workspaces", "", IpcErrorDto::forbidden()},
        {"ws", dir_.path() / "data", "", IpcErrorDto::forbidden()},
        {"bad.id", source, "", IpcErrorDto::forbidden()},
        {"a b", source, "", IpcErrorDto::forbidden()},
        {"ws", source, R"(,"sourceMode":"reference-in-place")", IpcErrorDto::gate_blocked()},
    };
    fs::create_directories(store_root() / "workspaces");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.string() + " " + c.id);
        expect_refused(call("workspace_create", create_req(c.id, c.source, c.extra)), c.error, c.id);
    }
}

// An id too long to name the workspace's folders is refused like any other
// bad id, by creation and import alike; the longest allowed one works whole.
TEST_F(WorkspaceCreate, AnIdTooLongForItsFoldersIsForbidden) {
    const auto source = folder("matter");
    write_file(source / "a.pdf", "a");
    const auto import_req = [&](const std::string& id) {
        return fmt::format(
            R"({{"req":{{"workspaceId":"{}","displayName":"Akte","sourcePath":"{}","sourceKind":"folder"}}}})", id,
            source.string());
    };
    for (const std::size_t length : {app::workspace::kMaxWorkspaceIdBytes + 1, std::size_t{5000}}) {
        const std::string id(length, 'a');
        EXPECT_EQ(call("workspace_create", create_req(id, source)).json(), R"({"kind":"forbidden"})") << length;
        EXPECT_EQ(call("workspace_import_ra_micro_track_a", import_req(id)).json(), R"({"kind":"forbidden"})")
            << length;
    }
    EXPECT_EQ(row_count(), 0);
    const std::string created(app::workspace::kMaxWorkspaceIdBytes, 'c');
    const std::string imported(app::workspace::kMaxWorkspaceIdBytes, 'i');
    EXPECT_TRUE(call("workspace_create", create_req(created, source)).resolved);
    const auto out = call("workspace_import_ra_micro_track_a", import_req(imported));
    EXPECT_TRUE(out.resolved) << out.json();
    EXPECT_TRUE(call("workspace_get", fmt::format(R"({{"req":{{"workspaceId":"{}"}}}})", imported)).resolved);
    EXPECT_EQ(row_count(), 2);
}

// A display name enters by creation, quick start and import; each refuses
// one over the bound before it writes anything, and keeps one at the bound whole.
TEST_F(WorkspaceCreate, ADisplayNameOverItsBoundIsForbiddenWhereverItEnters) {
    const auto source = folder("matter");
    write_file(source / "a.pdf", "a");
    const auto projects = folder("projects");
    // Each command with what its request holds besides the id and the name.
    const std::pair<std::string, std::string> entries[] = {
        {"workspace_create", fmt::format(R"("sourcePath":"{}")", source.string())},
        {"workspace_create_quick_start", fmt::format(R"("parentPath":"{}","template":"empty")", projects.string())},
        {"workspace_import_ra_micro_track_a",
         fmt::format(R"("sourcePath":"{}","sourceKind":"folder")", source.string())},
    };
    const auto request = [](const std::string& id, const std::string& name, const std::string& rest) {
        return fmt::format(R"({{"req":{{"workspaceId":"{}","displayName":"{}",{}}}}})", id, name, rest);
    };
    const std::string umlauts = [] {
        std::string out;
        for (std::size_t i = 0; i < app::workspace::kMaxDisplayNameBytes / 2; ++i) out += "\u00fc";
        return out;
    }();
    const std::string refused[] = {
        std::string(app::workspace::kMaxDisplayNameBytes + 1, 'a'),
        umlauts + "a",  // 201 bytes in 101 characters
        std::string(1 << 20, 'a'),
        "Akte\\u0000Meyer",  // a NUL as the page sends it
    };
    for (const auto& [command, rest] : entries) {
        for (const auto& name : refused) {
            EXPECT_EQ(call(command, request("ws", name, rest)).json(), R"({"kind":"forbidden"})")
                << command << " " << name.substr(0, 20);
        }
    }
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(fs::is_empty(projects));

    for (const auto& [command, rest] : entries) {
        const auto out = call(command, request("kept-" + command, umlauts, rest));
        ASSERT_TRUE(out.resolved) << command << " " << out.json();
        EXPECT_EQ(out.value.find("workspace")->find("displayName")->as_string().size(),
                  app::workspace::kMaxDisplayNameBytes)
            << command;
    }
}

TEST_F(WorkspaceCreate, ATakenIdOrALeftoverRootIsAConflictAndTheExistingWorkspaceIsUntouched) {
    const auto source = folder("matter");
    write_file(source / "a.txt", "a");
    ASSERT_TRUE(call("workspace_create", create_req("ws-1", source)).resolved);
    write_file(source / "a.txt", "changed");
    const auto again = call("workspace_create", create_req("ws-1", source));
    EXPECT_EQ(again.json(), R"({"kind":"conflict"})");
    EXPECT_EQ(read_file(workspace_root("ws-1") / "source" / "a.txt"), "a");

    fs::create_directories(workspace_root("leftover"));
    EXPECT_EQ(call("workspace_create", create_req("leftover", source)).json(), R"({"kind":"conflict"})");
    EXPECT_TRUE(fs::exists(workspace_root("leftover")));
    EXPECT_EQ(row_count(), 1);
    EXPECT_EQ(events().size(), 1U);
}

TEST_F(WorkspaceCreate, AFolderLeftByACreationThatDiedIsRemovedByTheNextCreateOrAtStartUp) {
    const auto source = folder("matter");
    write_file(source / "a.txt", "a");
    // What a kill in the middle of the copy leaves: the claimed folder, its
    // marker (whose lock died with the process) and part of the files.
    const auto plant_dead = [&](std::string_view id) {
        write_file(workspace_root(id) / ".tavrins-claim", "");
        write_file(workspace_root(id) / "source" / "half.txt", "x");
    };
    plant_dead("again");
    ASSERT_TRUE(call("workspace_create", create_req("again", source)).resolved);
    EXPECT_EQ(entries_of(workspace_root("again") / "source"), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(workspace_root("again") / ".tavrins-claim"));

    // A creation still running holds its folder's lock: its folder is not taken.
    plant_dead("running");
    const platform::Fd locked(::open(workspace_root("running").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_EQ(::flock(locked.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(call("workspace_create", create_req("running", source)).json(), R"({"kind":"conflict"})");
    EXPECT_TRUE(fs::exists(workspace_root("running") / "source" / "half.txt"));

    // At start-up: the dead ones go; a row written just before the crash
    // keeps its folder and loses only the marker; a link is never followed.
    plant_dead("crashed");
    // A draft that never got its name, its maker gone.
    write_file(store_root() / "workspaces" / ".tavrins-draft-00aa" / ".tavrins-claim", "");
    write_file(workspace_root("again") / ".tavrins-claim", "");
    const auto outside = folder("outside");
    write_file(outside / ".tavrins-claim", "");
    fs::create_directory_symlink(outside, workspace_root("linked"));
    ASSERT_TRUE(shell::build_app_runtime(store_root()).has_value());
    EXPECT_EQ(entries_of(store_root() / "workspaces"), (std::vector<std::string>{"again", "linked", "running"}));
    EXPECT_EQ(entries_of(workspace_root("again")), (std::vector<std::string>{".tavrins", "source"}));
    EXPECT_TRUE(fs::exists(outside / ".tavrins-claim"));
    EXPECT_EQ(row_count(), 1);
}

TEST_F(WorkspaceCreate, AFailureAfterTheClaimRemovesTheWholeWorkspaceRoot) {
    const auto clean = folder("clean");
    committed_repository(clean);
    const auto dirty = folder("dirty");
    committed_repository(dirty);
    write_file(dirty / "uncommitted.txt", "x");

    expect_refused(
        call("workspace_create", create_req("ws-dirty", dirty)),
        IpcErrorDto::internal(std::string(app::workspace::gap_message(app::workspace::SourceGapReason::DirtyWorktree))),
        "ws-dirty");

    // The INSERT is the last step: by then the copy, the store and its
    // snapshot exist, and all of it has to go.
    ASSERT_TRUE(runtime_->store_database
                    .execute("CREATE TRIGGER full_disk BEFORE INSERT ON workspaces "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                    .has_value());
    const auto out = call("workspace_create", create_req("ws-clean", clean));
    EXPECT_FALSE(out.resolved);
    EXPECT_TRUE(out.value.find("message")->as_string().starts_with("store error: ")) << out.json();
    EXPECT_FALSE(fs::exists(workspace_root("ws-clean")));
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(entries_of(store_root() / "workspaces"), std::vector<std::string>{});
}

TEST_F(WorkspaceCreate, AGitSourceBecomesALocalCloneOfItsCommittedWork) {
    const auto source = folder("repo");
    committed_repository(source);
    write_file(source / "ignored.log", "not committed");
    write_file(source / ".gitignore", "*.log\n");
    git(source, {"add", ".gitignore"});
    git(source, {"commit", "-q", "-m", "ignore logs"});

    auto out = call("workspace_create", create_req("ws-git", source));
    ASSERT_TRUE(out.resolved) << out.json();
    const auto managed = workspace_root("ws-git") / "source";
    EXPECT_EQ(read_file(managed / "brief.txt"), "first draft\n");
    EXPECT_FALSE(fs::exists(managed / "ignored.log"));
    EXPECT_EQ(git(managed, {"remote", "get-url", "origin"}), fs::canonical(source).string() + "\n");
}

// The git library writes a clone through calls of its own, which no step of
// the program makes: every file and folder of the managed copy, its
// repository's included, must still be on the disk before the first record
// that names the copy is written, and so before its row.
TEST_F(WorkspaceCreate, EveryPathOfAGitSourcesCloneIsFlushedBeforeTheRecordsThatNameIt) {
    const auto source = folder("repo");
    committed_repository(source);
    write_file(source / "akten" / "klage" / "replik.txt", "Replik\n");
    git(source, {"add", "-A"});
    git(source, {"commit", "-q", "-m", "replik"});
    platform::WriteRecorder recorder;
    {
        const platform::RecordingScope scope(recorder);
        const auto created =
            app::workspace::create_managed_workspace(*runtime_, {"ws-git", "Akte", source, source, false, {}});
        ASSERT_TRUE(created.has_value()) << created.error().debug_form();
    }
    const auto events = recorder.events();
    const fs::path records = workspace_root("ws-git") / ".tavrins" / "versioning" / "checkpoints";
    const auto first_record = std::ranges::find_if(events, [&](const platform::WriteRecorder::Event& e) {
        return e.kind == platform::WriteRecorder::Event::Kind::Wrote && !e.path.lexically_relative(records).empty() &&
               *e.path.lexically_relative(records).begin() != "..";
    });
    ASSERT_NE(first_record, events.end()) << shown(events);
    const fs::path managed = workspace_root("ws-git") / "source";
    std::vector<fs::path> clone{managed};
    for (const auto& entry : fs::recursive_directory_iterator(managed)) clone.push_back(entry.path());
    ASSERT_TRUE(std::ranges::count(clone, managed / ".git" / "index") == 1);
    // Its bytes (or, for a folder, its entries) and the entry naming it.
    const auto flushed_before_records = [&](const fs::path& path) {
        return std::any_of(events.begin(), first_record, [&](const platform::WriteRecorder::Event& e) {
            return e.kind == platform::WriteRecorder::Event::Kind::Flushed && e.path == path;
        });
    };
    for (const fs::path& path : clone) {
        EXPECT_TRUE(flushed_before_records(path) && flushed_before_records(path.parent_path()))
            << path << " is not flushed before the records that name it:\n"
            << shown(events);
    }
}

}  // namespace
}  // namespace tavrins::testing
