// Apply, apply-selected, discard and transition over a real workspace store,
// a real managed folder and its real versioning store, with the apply's
// failure points armed one by one.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "review_packet/apply.hpp"
#include "review_packet/apply_inputs.hpp"
#include "review_packet/discard.hpp"
#include "review_packet/loading.hpp"
#include "runtime/apply_lock.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/clock.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/writeback/writeback.hpp"
#include "workspace/interrupted_apply.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::review_packet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOldNotes = "old one\nold two\nold three";

using testing::read_file;
using testing::write_file;
const auto tree = testing::tree_snapshot;

// Two groups: g-1 edits notes.txt, g-2 creates new/file.txt.
std::string payload(std::string_view checks = R"([{"name":"lint","status":"Passed","detail":"ok"}])") {
    return fmt::format(
        R"({{"baseCheckpointId":"cp-2","proposal":{{"kind":"patchSet","patches":[)"
        R"({{"path":"notes.txt","beforeHash":"{}","newText":"new one\nnew two\n"}},)"
        R"({{"path":"new/file.txt","beforeHash":"tavrins-aa06:missing","newText":"fresh"}}]}},)"
        R"("groupedChanges":[{{"id":"g-1","title":"Notes","summary":"Edits notes","changeCount":1,"targets":["notes.txt"]}},)"
        R"({{"id":"g-2","title":"New","summary":"Adds a file","changeCount":1,"targets":["new/file.txt"]}}],)"
        R"("checks":{}}})",
        before_hash_text(kOldNotes), checks);
}

class ReviewPacketApply : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        source_ = add_workspace_row("ws-1", "cp-1", "cp-2");
        write_file(source_ / "notes.txt", kOldNotes);
        add_packet("packet-1", "ready_for_review", payload());
    }

    void sql(std::string_view statement, std::vector<store::SqlValue> params = {}) {
        ASSERT_TRUE(runtime_->store_database.execute(statement, std::move(params)).has_value()) << statement;
    }
    void add_packet(const std::string& id, const std::string& status, const std::string& payload_json) {
        sql("INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, updated_at, "
            "schema_version, payload_json) VALUES (?1, 'ws-1', 'tavrin_run', ?2, 'now', 'now', 3, ?3)",
            {id, status, payload_json});
    }
    std::string column(std::string_view query, const std::string& id) {
        auto row = runtime_->store_database.fetch_optional(query, {id});
        EXPECT_TRUE(row.has_value() && row->has_value());
        return row && *row ? (*row)->text(0).value_or("?") : "?";
    }
    // Both rows as stored, to show that a failure changed neither.
    std::string rows() {
        return column("SELECT payload_json FROM workspaces WHERE workspace_id = ?1", "ws-1") + " | " +
               column("SELECT status || payload_json FROM review_packets WHERE review_packet_id = ?1", "packet-1");
    }
    std::string current_checkpoint() {
        auto record = runtime::load_workspace_row(*runtime_, "ws-1");
        return record ? record->current_checkpoint_id : "?";
    }
    std::string status(const std::string& id = "packet-1") {
        return column("SELECT status FROM review_packets WHERE review_packet_id = ?1", id);
    }

    testing::Outcome command(std::string_view name, std::string_view req) {
        return call(std::string(name), fmt::format(R"({{"req":{}}})", req));
    }
    testing::Outcome apply(std::string_view id = "packet-1") {
        return command("review_packet_apply", fmt::format(R"({{"packetId":"{}","groupIds":[]}})", id));
    }
    testing::Outcome apply_selected(std::string_view groups) {
        return command("review_packet_apply_selected",
                       fmt::format(R"({{"packetId":"packet-1","groupIds":{}}})", groups));
    }
    testing::Outcome discard(std::string_view id = "packet-1") {
        return command("review_packet_discard", fmt::format(R"({{"packetId":"{}"}})", id));
    }
    void arm(std::string_view point) {
        ASSERT_TRUE(runtime_->apply_failure_injection.with([&](auto& slot) { slot = std::string(point); }));
    }

    fs::path source_;
};

TEST_F(ReviewPacketApply, ApplyWritesTheTreeMovesBothRowsAndDiscardPutsItBack) {
    const auto before = tree(source_);
    const auto applied = apply();
    ASSERT_TRUE(applied.resolved) << applied.json();
    EXPECT_EQ(applied.json(), R"({"packetId":"packet-1","appliedGroupIds":["g-1","g-2"],"uiState":"success"})");
    EXPECT_EQ(read_file(source_ / "notes.txt"), "new one\nnew two\n");
    EXPECT_EQ(read_file(source_ / "new/file.txt"), "fresh");
    EXPECT_EQ(status(), "applied");
    EXPECT_TRUE(current_checkpoint().starts_with("packet-1-post-")) << current_checkpoint();
    const std::string stored =
        column("SELECT payload_json FROM review_packets WHERE review_packet_id = ?1", "packet-1");
    EXPECT_NE(stored.find(fmt::format(R"("postCheckpointId":"{}")", current_checkpoint())), std::string::npos)
        << stored;

    const auto again = apply();
    EXPECT_EQ(again.json(), R"({"kind":"gateBlocked"})");

    const auto discarded = discard();
    ASSERT_TRUE(discarded.resolved) << discarded.json();
    EXPECT_EQ(tree(source_), before);
    EXPECT_TRUE(current_checkpoint().starts_with("packet-1-pre-")) << current_checkpoint();
    EXPECT_EQ(status(), "discarded");
    EXPECT_TRUE(discard().resolved);  // the short road: nothing left to restore
    EXPECT_EQ(tree(source_), before);
}

// A discard whose row update fails puts the post-apply tree back, as the
// unchanged rows still describe it, and leaves no intent behind; the next
// discard completes.
TEST_F(ReviewPacketApply, ADiscardWhoseRowUpdateFailsPutsTheAppliedTreeBack) {
    const auto before = tree(source_);
    ASSERT_TRUE(apply().resolved);
    const auto after = tree(source_);
    const std::string stored = rows();
    arm(kFailDiscardRows);
    EXPECT_EQ(discard().json(), R"({"kind":"internal","message":"injected apply failure: discard row update"})");
    EXPECT_EQ(tree(source_), after);
    EXPECT_EQ(rows(), stored);
    const fs::path tokens = source_.parent_path() / ".tavrins" / "versioning" / "writeback_tokens";
    for (const auto& entry : fs::directory_iterator(tokens)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("discard-")) << entry.path();
    }
    ASSERT_TRUE(discard().resolved);
    EXPECT_EQ(tree(source_), before);
    EXPECT_EQ(status(), "discarded");
}

// A discard whose row update fails after it put the pre-apply tree back
// (a full disk, say) puts the post-apply tree back in turn; when that fails
// too, its intent stays, with the tree pre-apply and the rows still applied.
// Whatever call opens the workspace next finishes it first, so the packet's
// status and the tree agree afterwards: applied over the post-apply tree, or
// discarded over the pre-apply one, and no intent is left.
enum class NextCall { SavePoint, Restore, ApplyAnother, Archive };

struct CutDiscard {
    std::string_view armed;
    NextCall next;
    const char* status;  // packet-1's, once the next call is done

    friend void PrintTo(const CutDiscard& c, std::ostream* out) {
        *out << c.armed << " then call " << static_cast<int>(c.next);
    }
};

class ReviewPacketDiscardCut : public ReviewPacketApply, public ::testing::WithParamInterface<CutDiscard> {
protected:
    std::vector<fs::path> intents_left() {
        std::vector<fs::path> found;
        const fs::path tokens = source_.parent_path() / ".tavrins" / "versioning" / "writeback_tokens";
        for (const auto& entry : fs::directory_iterator(tokens)) {
            if (entry.path().filename().string().starts_with("discard-")) found.push_back(entry.path());
        }
        return found;
    }
    // A packet adding other.txt, staged against `base`.
    void add_other_packet(const std::string& base) {
        add_packet("packet-2", "ready_for_review",
                   fmt::format(R"({{"baseCheckpointId":"{}","proposal":{{"kind":"patchSet","patches":[)"
                               R"({{"path":"other.txt","beforeHash":"tavrins-aa06:missing","newText":"other"}}]}},)"
                               R"("groupedChanges":[{{"id":"g-1","title":"Other","summary":"Adds other",)"
                               R"("changeCount":1,"targets":["other.txt"]}}],)"
                               R"("checks":[{{"name":"lint","status":"Passed","detail":"ok"}}]}})",
                               base));
    }
    testing::Outcome call_next(NextCall next, const std::string& base) {
        switch (next) {
            case NextCall::SavePoint:
                return command("versioning_create_save_point", R"({"workspaceId":"ws-1","label":"after it"})");
            case NextCall::Restore:
                return command("versioning_restore", R"({"workspaceId":"ws-1","checkpointId":"current"})");
            case NextCall::ApplyAnother:
                add_other_packet(base);
                return apply("packet-2");
            case NextCall::Archive:
                return command("workspace_archive", R"({"workspaceId":"ws-1"})");
        }
        return {};
    }
};

TEST_P(ReviewPacketDiscardCut, TheNextOpeningLeavesThePacketAgreeingWithTheTree) {
    const auto before = tree(source_);
    ASSERT_TRUE(apply().resolved);
    const auto after = tree(source_);
    const std::string post = current_checkpoint();
    const auto loaded = load_review_packet(*runtime_, "packet-1", ReadinessGate::Off);
    ASSERT_TRUE(loaded.has_value() && loaded->payload.last_apply);
    const std::string pre = loaded->payload.last_apply->pre_checkpoint_id;

    arm(GetParam().armed);
    EXPECT_EQ(discard().json(),
              fmt::format(R"({{"kind":"internal","message":"injected apply failure: {}"}})", GetParam().armed));
    ASSERT_EQ(status(), "applied");
    ASSERT_EQ(current_checkpoint(), post);

    const bool discarded = std::string_view(GetParam().status) == "discarded";
    const auto next = call_next(GetParam().next, discarded ? pre : post);
    ASSERT_TRUE(next.resolved) << next.json();
    EXPECT_EQ(status(), GetParam().status);
    EXPECT_TRUE(intents_left().empty());
    auto now = tree(source_);
    now.erase("other.txt");
    EXPECT_EQ(now, discarded ? before : after);
}

INSTANTIATE_TEST_SUITE_P(EachNextCall, ReviewPacketDiscardCut,
                         ::testing::ValuesIn(std::vector<CutDiscard>{
                             {kFailDiscardRows, NextCall::SavePoint, "applied"},
                             {kFailDiscardRows, NextCall::Restore, "applied"},
                             {kFailDiscardRows, NextCall::ApplyAnother, "applied"},
                             {kFailDiscardRows, NextCall::Archive, "applied"},
                             {kFailDiscardRowsAndPutBack, NextCall::SavePoint, "discarded"},
                             {kFailDiscardRowsAndPutBack, NextCall::Restore, "discarded"},
                             {kFailDiscardRowsAndPutBack, NextCall::ApplyAnother, "discarded"},
                             {kFailDiscardRowsAndPutBack, NextCall::Archive, "discarded"},
                         }));

// Each failure point, and afterwards the same packet applies cleanly: no
// completion mark or lock of the failed attempt stands in its way.
// The list's reason says what Apply will do: a packet listed without one
// applies, and one listed with a reason is refused by both applies, its
// rows unchanged. The handoff's packet (one group, one passed check, an
// empty patch set) once listed no reason although Apply always refused it.
TEST_F(ReviewPacketApply, TheListedReasonAndTheApplyAgree) {
    constexpr std::string_view kHandoffGroup =
        R"("groupedChanges":[{"id":"group_handoff_bundle","title":"Open handoff","summary":"s","changeCount":1,)"
        R"("targets":["handoffs/handoff-f02"]}],"checks":[{"name":"handoff manifest validation","status":"passed",)"
        R"("detail":"d"}],"conflicts":[],"approvals":[],"lastApply":null)";
    const struct {
        std::string_view proposal;
        std::string_view reason;
    } cases[] = {
        {R"({"kind":"patchSet","patches":[],"structured_writes":[]})", R"("Nothing to apply")"},
        {R"({"kind":"packageLifecycle","action":"install","package_id":"p","target_version":"1.0.0","publisher":"x",)"
         R"("publisher_verification":{"status":"verified"},"content_hash":"h","affected_members":[],)"
         R"("capability_requirements":[],"retention_requirements":[],"changelog":"c"})",
         R"("Package lifecycle Apply is not implemented")"},
        {R"({"kind":"tabularGrid","grid":"g","base_checkpoint":"cp-2","gate_report":[0,0,0,0],"changes":[]})",
         R"("Tabular packet Apply is not implemented")"},
        {R"({"kind":"patchSet","patches":[{"path":"handoffs/handoff-f02","beforeHash":"tavrins-aa06:missing",)"
         R"("newText":"accepted"}]})",
         "null"},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM review_packets");
        add_packet("packet-1", "ready_for_review",
                   fmt::format(R"({{"baseCheckpointId":"cp-2","proposal":{},{}}})", c.proposal, kHandoffGroup));
        const auto listed = command("review_packet_list", R"({"unitOfWork":null,"status":null})");
        ASSERT_TRUE(listed.resolved) << listed.json();
        EXPECT_EQ(wire::to_compact_json(*listed.value.find("packets")->as_array()[0].find("applyBlockedReason")),
                  c.reason);
        const auto before = rows();
        const auto selected = apply_selected(R"(["group_handoff_bundle"])");
        const auto whole = apply();
        if (c.reason == "null") {
            EXPECT_TRUE(selected.resolved) << selected.json();
            EXPECT_EQ(status(), "applied");
            continue;
        }
        EXPECT_EQ(selected.json(), R"({"kind":"gateBlocked"})") << c.reason;
        EXPECT_EQ(whole.json(), R"({"kind":"gateBlocked"})") << c.reason;
        EXPECT_EQ(rows(), before) << c.reason;
    }
}

TEST_F(ReviewPacketApply, AFailureAtAnyPointLeavesTreeAndRowsAsTheyWere) {
    const struct {
        std::string_view point;
        std::string_view answer;
    } cases[] = {
        {kFailPreApply, R"({"kind":"internal","message":"injected apply failure: pre-apply checkpoint"})"},
        {"writeback after commit 0",
         R"({"kind":"internal","message":"store error: injected writeback failure: after canonical commit"})"},
        {"writeback after commit 1",
         R"({"kind":"internal","message":"store error: injected writeback failure: after canonical commit"})"},
        {kFailBeforeFinish,
         R"({"kind":"internal","message":"store error: injected writeback failure: before finish"})"},
        {kFailPostApply, R"({"kind":"internal","message":"injected apply failure: post-apply checkpoint"})"},
        {kFailRowUpdate, R"({"kind":"internal","message":"injected apply failure: packet row update"})"},
    };
    const auto before = tree(source_);
    const auto stored = rows();
    for (const auto& c : cases) {
        arm(c.point);
        const auto failed = apply();
        EXPECT_FALSE(failed.resolved) << c.point;
        EXPECT_EQ(failed.json(), c.answer) << c.point;
        EXPECT_EQ(tree(source_), before) << c.point;
        EXPECT_EQ(rows(), stored) << c.point;
        auto pending = writeback::pending_applies(source_);
        ASSERT_TRUE(pending.has_value());
        EXPECT_TRUE(pending->empty()) << c.point;
    }
    const auto applied = apply();
    EXPECT_TRUE(applied.resolved) << applied.json();
}

// The packet row swapped under a running apply (a restage does not take
// the apply lock), here by a trigger on the workspace update that comes
// just before the packet's: no row matches what was loaded, so the apply is
// `conflict` and leaves the tree and both rows as they were.
TEST_F(ReviewPacketApply, APacketRestagedDuringTheApplyIsAConflictAndRollsBack) {
    add_workspace_row("ws-2", "cp-1");
    const struct {
        std::string_view name;
        std::string_view change;
    } cases[] = {
        {"moved to another workspace", "workspace_id = 'ws-2'"},
        {"status changed", "status = 'approved'"},
    };
    const auto before = tree(source_);
    const auto stored = rows();
    for (const auto& c : cases) {
        sql(
            fmt::format("CREATE TRIGGER restage AFTER UPDATE ON workspaces BEGIN "
                        "UPDATE review_packets SET {} WHERE review_packet_id = 'packet-1'; END",
                        c.change));
        EXPECT_EQ(apply().json(), R"({"kind":"conflict"})") << c.name;
        EXPECT_EQ(tree(source_), before) << c.name;
        EXPECT_EQ(rows(), stored) << c.name;
        sql("DROP TRIGGER restage");
    }
    EXPECT_TRUE(apply().resolved);
}

TEST_F(ReviewPacketApply, RefusalsChangeNothing) {
    add_packet("checks-failed", "ready_for_review", payload(R"([{"name":"lint","status":"Failed","detail":"no"}])"));
    add_packet("draft", "draft", payload());
    const struct {
        std::string_view name;
        std::string req;
        std::string_view answer;
    } cases[] = {
        {"review_packet_apply_selected", R"({"packetId":"packet-1","groupIds":[]})", R"({"kind":"gateBlocked"})"},
        {"review_packet_apply_selected", R"({"packetId":"packet-1","groupIds":["g-9"]})", R"({"kind":"gateBlocked"})"},
        {"review_packet_apply", R"({"packetId":"checks-failed","groupIds":[]})", R"({"kind":"gateBlocked"})"},
        {"review_packet_apply", R"({"packetId":"draft","groupIds":[]})", R"({"kind":"gateBlocked"})"},
        {"review_packet_apply", R"({"packetId":"nobody","groupIds":[]})", R"({"kind":"notFound"})"},
        {"review_packet_discard", R"({"packetId":"nobody"})", R"({"kind":"notFound"})"},
    };
    const auto before = tree(source_);
    const auto stored = rows();
    for (const auto& c : cases) {
        EXPECT_EQ(command(c.name, c.req).json(), c.answer) << c.name << " " << c.req;
        EXPECT_EQ(tree(source_), before);
        EXPECT_EQ(rows(), stored);
    }
}

TEST_F(ReviewPacketApply, AMovedBaseOrAnEditedFileIsBaseMoved) {
    write_file(source_ / "notes.txt", "edited by hand");
    EXPECT_EQ(apply().json(), R"({"kind":"baseMoved"})");
    write_file(source_ / "notes.txt", kOldNotes);
    sql(R"(UPDATE workspaces SET payload_json = replace(payload_json, '"cp-2"', '"cp-3"'))");
    EXPECT_EQ(apply().json(), R"({"kind":"baseMoved"})");
    EXPECT_EQ(status(), "ready_for_review");
}

TEST_F(ReviewPacketApply, PartialAppliesGrowTheSetAndKeepTheFirstPreApplyCheckpoint) {
    const auto before = tree(source_);
    const auto first = apply_selected(R"(["g-1","g-1"])");
    ASSERT_TRUE(first.resolved) << first.json();
    EXPECT_EQ(first.json(), R"({"packetId":"packet-1","appliedGroupIds":["g-1"],"uiState":"success"})");
    EXPECT_EQ(status(), "partially_applied");
    EXPECT_FALSE(fs::exists(source_ / "new/file.txt"));
    const std::string first_pre = current_checkpoint();

    const auto rest = apply();
    ASSERT_TRUE(rest.resolved) << rest.json();
    EXPECT_EQ(rest.json(), R"({"packetId":"packet-1","appliedGroupIds":["g-1","g-2"],"uiState":"success"})");
    EXPECT_EQ(status(), "applied");
    EXPECT_EQ(read_file(source_ / "new/file.txt"), "fresh");

    // Discard goes back past both applies, to the tree before the first.
    ASSERT_TRUE(discard().resolved);
    EXPECT_EQ(tree(source_), before);
    EXPECT_NE(current_checkpoint(), first_pre);
}

TEST_F(ReviewPacketApply, DiscardRefusesToThrowAwayLaterEditsOrAnotherPacketsApply) {
    ASSERT_TRUE(apply().resolved);
    write_file(source_ / "notes.txt", "edited after the apply");
    EXPECT_EQ(discard().json(), R"({"kind":"baseMoved"})");
    EXPECT_EQ(status(), "applied");
    EXPECT_EQ(read_file(source_ / "notes.txt"), "edited after the apply");

    // A packet whose record claims the workspace's current checkpoint as its
    // own post-apply state, though another packet made it.
    write_file(source_ / "notes.txt", "new one\nnew two\n");
    add_packet("impostor", "applied",
               fmt::format(R"({{"proposal":{{"kind":"patchSet","patches":[]}},"groupedChanges":[],)"
                           R"("lastApply":{{"preCheckpointId":"cp-1","postCheckpointId":"{}","appliedGroupIds":[]}}}})",
                           current_checkpoint()));
    EXPECT_EQ(discard("impostor").json(), R"({"kind":"baseMoved"})");
    EXPECT_EQ(status("impostor"), "applied");
    EXPECT_TRUE(discard().resolved);
}

// A packet the load refuses is refused as such whether or not its
// workspace is busy; only one that would load meets the lock.
TEST_F(ReviewPacketApply, AHeldApplyLockIsAConflictAtOnce) {
    std::string awaiting_approval = payload();
    awaiting_approval.insert(awaiting_approval.size() - 1, R"(,"approvals":[{"by":"someone"}])");
    add_packet("awaiting-approval", "ready_for_review", awaiting_approval);
    auto locked = runtime::apply_lock(*runtime_, "ws-1");
    ASSERT_TRUE(locked.has_value());
    EXPECT_EQ(apply().json(), R"({"kind":"conflict"})");
    EXPECT_EQ(discard().json(), R"({"kind":"conflict"})");
    EXPECT_EQ(apply("awaiting-approval").json(), R"({"kind":"gateBlocked"})");
    EXPECT_EQ(apply("nobody").json(), R"({"kind":"notFound"})");
    EXPECT_EQ(read_file(source_ / "notes.txt"), kOldNotes);
}

// A crash's leftovers: the tree half-written, a writeback lock naming the
// pre-apply checkpoint. The next apply under the lock puts the tree back
// and says so; the one after applies normally.
TEST_F(ReviewPacketApply, AnInterruptedWritebackIsUndoneByTheNextApply) {
    const auto before = tree(source_);
    // A failed apply leaves its pre-apply checkpoint behind to restore.
    arm(kFailPostApply);
    ASSERT_FALSE(apply().resolved);
    auto checkpoints = fs::directory_iterator(runtime_->store_root / "workspaces" / "ws-1" / ".tavrins" / "versioning" /
                                              "checkpoints");
    std::string pre_id;
    for (const auto& entry : checkpoints) {
        const std::string name = entry.path().filename().string();
        if (name.find("-pre-") != std::string::npos) pre_id = name;
    }
    ASSERT_FALSE(pre_id.empty());
    write_file(source_ / "notes.txt", "half");
    const auto tokens = writeback::writeback_token_dir(source_);
    ASSERT_TRUE(tokens.has_value());
    write_file(*tokens / "crashed.lock", pre_id);

    const auto undone = apply();
    EXPECT_EQ(undone.json(),
              fmt::format(R"({{"kind":"internal","message":"{}"}})", workspace::kInterruptedApplyUndone));
    EXPECT_EQ(tree(source_), before);
    EXPECT_FALSE(fs::exists(*tokens / "crashed.lock"));
    EXPECT_TRUE(apply().resolved);
}

// An apply whose post-apply checkpoint fails, and whose restore of the
// pre-apply tree then fails too (a full disk has no room for the stage),
// puts the targets' old bytes back in place before it answers: the tree is
// the pre-apply one, the packet still ready, no note of the apply is left,
// and so nothing a later call does undoes the edit made in between.
TEST_F(ReviewPacketApply, AnApplyWhoseRestoreFailsPutsTheTreeBackBeforeItAnswers) {
    fs::create_directories(source_ / "kept");
    fs::permissions(source_ / "notes.txt", fs::perms(0640));
    const auto before = tree(source_);
    const std::string stored = rows();
    arm(kFailPostApplyAndRestore);
    EXPECT_EQ(apply().json(),
              R"({"kind":"internal","message":"injected apply failure: post-apply checkpoint and restore"})");
    EXPECT_EQ(tree(source_), before);
    EXPECT_FALSE(fs::exists(source_ / "new"));
    EXPECT_EQ(fs::status(source_ / "notes.txt").permissions(), fs::perms(0640));
    EXPECT_EQ(rows(), stored);
    EXPECT_EQ(status(), "ready_for_review");
    auto pending = writeback::pending_applies(source_);
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(pending->empty());

    write_file(source_ / "mine.txt", "typed after the failed apply");
    const auto applied = apply();
    ASSERT_TRUE(applied.resolved) << applied.json();
    EXPECT_EQ(read_file(source_ / "notes.txt"), "new one\nnew two\n");
    ASSERT_TRUE(command("versioning_create_save_point", R"({"workspaceId":"ws-1","label":"next"})").resolved);
    EXPECT_EQ(read_file(source_ / "mine.txt"), "typed after the failed apply");
    EXPECT_EQ(read_file(source_ / "new/file.txt"), "fresh");
}

// A snapshot holds files only; the links and empty folders of the tree are
// kept through the rollback of a failed apply and through a discard.
TEST_F(ReviewPacketApply, LinksAndEmptyFoldersSurviveARollbackAndADiscard) {
    fs::create_symlink("notes.txt", source_ / "link");
    fs::create_directories(source_ / "empty" / "inner");
    const auto kept = [&] {
        return fs::is_symlink(source_ / "link") && fs::read_symlink(source_ / "link") == "notes.txt" &&
               fs::is_directory(source_ / "empty" / "inner");
    };
    arm(kFailPostApply);
    ASSERT_FALSE(apply().resolved);
    EXPECT_TRUE(kept());
    ASSERT_TRUE(apply().resolved);
    EXPECT_TRUE(kept());
    ASSERT_TRUE(discard().resolved);
    EXPECT_TRUE(kept());
    EXPECT_EQ(read_file(source_ / "notes.txt"), kOldNotes);
}

// A crash left the tree half-written with a writeback lock naming the
// pre-apply checkpoint. Whichever comes first (a restart, a save point, or a
// save point an older build let through before the restart), the tree as it
// stood is kept under "Before undoing an interrupted apply …" before it is
// put back, the workspace does not go on naming the replaced tree as
// current, and an edit made afterwards survives the next apply.
TEST_F(ReviewPacketApply, AnInterruptedApplyIsUndoneFirstAndTheTreeItReplacedIsKept) {
    const fs::path versioning_root = runtime_->store_root / "workspaces" / "ws-1" / ".tavrins" / "versioning";
    const auto store = tavrins::versioning::open_versioning_store(versioning_root.parent_path().parent_path()).value();
    const auto save_point_names = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(versioning_root / "save_points")) {
            const std::string hex = entry.path().stem().string();
            std::string name;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                name.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
            names.push_back(name);
        }
        return names;
    };
    const auto tree_of_save_point = [&](const std::string& name) {
        const auto saved = tavrins::versioning::read_save_point(store, name).value();
        const auto manifest = tavrins::versioning::read_checkpoint_manifest(store, saved.checkpoint_id).value();
        return tree(versioning_root / "objects" / "file_trees" / manifest.file_tree_ref);
    };
    enum class Road { Restart, SavePoint, OlderSavePointThenRestart };
    std::set<std::string> seen_pre_ids;
    for (const Road road : {Road::Restart, Road::SavePoint, Road::OlderSavePointThenRestart}) {
        SCOPED_TRACE(static_cast<int>(road));
        sql("UPDATE review_packets SET status = 'ready_for_review' WHERE review_packet_id = 'packet-1'");
        ASSERT_TRUE(
            runtime::update_workspace_payload(*runtime_, runtime::load_workspace_row(*runtime_, "ws-1").value(), "cp-2")
                .has_value());
        fs::remove_all(source_);
        write_file(source_ / "notes.txt", kOldNotes);
        const auto before = tree(source_);
        for (const auto& entry : fs::directory_iterator(versioning_root / "checkpoints")) {
            seen_pre_ids.insert(entry.path().filename().string());
        }
        arm(kFailPostApply);
        ASSERT_FALSE(apply().resolved);
        std::string pre_id;
        for (const auto& entry : fs::directory_iterator(versioning_root / "checkpoints")) {
            const std::string name = entry.path().filename().string();
            if (name.find("-pre-") != std::string::npos && seen_pre_ids.insert(name).second) pre_id = name;
        }
        ASSERT_FALSE(pre_id.empty());
        write_file(source_ / "notes.txt", "half");
        const auto half = tree(source_);
        const auto tokens = writeback::writeback_token_dir(source_).value();
        write_file(tokens / "crashed.lock", pre_id);
        const auto names_before = save_point_names();

        std::string after_crash_checkpoint;
        if (road == Road::SavePoint) {
            ASSERT_TRUE(
                command("versioning_create_save_point", R"({"workspaceId":"ws-1","label":"after crash"})").resolved);
            after_crash_checkpoint = current_checkpoint();
            EXPECT_EQ(tree_of_save_point("after crash"), before);
        } else if (road == Road::OlderSavePointThenRestart) {
            auto record = runtime::load_workspace_row(*runtime_, "ws-1").value();
            const tavrins::versioning::WorkspaceCheckpointContext context{"ws-1", source_, record.initial_checkpoint_id,
                                                                          record.current_checkpoint_id};
            auto made = tavrins::versioning::create_local_checkpoint(store, context, "older", platform::now_ms).value();
            ASSERT_TRUE(runtime::update_workspace_payload(*runtime_, record, made.manifest.id).has_value());
            restart();
        } else {
            restart();
        }

        EXPECT_EQ(tree(source_), before);
        EXPECT_FALSE(fs::exists(tokens / "crashed.lock"));
        std::vector<std::string> kept;
        for (const auto& name : save_point_names()) {
            if (name.starts_with("Before undoing an interrupted apply ") &&
                std::ranges::find(names_before, name) == names_before.end())
                kept.push_back(name);
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(tree_of_save_point(kept[0]), half);
        if (road == Road::OlderSavePointThenRestart) {
            EXPECT_EQ(current_checkpoint(), pre_id);
        }
        if (road == Road::SavePoint) {
            EXPECT_EQ(current_checkpoint(), after_crash_checkpoint);
        }

        write_file(source_ / "mine.txt", "typed after the restart");
        const auto next = apply();
        if (road == Road::Restart) {
            EXPECT_TRUE(next.resolved) << next.json();
        }
        EXPECT_EQ(read_file(source_ / "mine.txt"), "typed after the restart");
    }
}

TEST_F(ReviewPacketApply, TransitionIsATypedStubAnsweringDraft) {
    EXPECT_EQ(command("review_packet_transition", R"({"packetId":"no-such","action":""})").json(),
              R"({"packetId":"no-such","status":"draft","uiState":"success"})");
    EXPECT_EQ(status(), "ready_for_review");
}

}  // namespace
}  // namespace tavrins::app::review_packet
