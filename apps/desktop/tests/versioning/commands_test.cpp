/*
 * Exercises the save point, restore and diff commands over a store on disk and checks both the
 * JSON answers and what is left behind. A test builds a workspace with add_workspace, which gives
 * it a managed folder, a first checkpoint and a row, then edits the folder directly and sends
 * commands through the fixture. Saving and restoring hold the workspace's apply lock and move the
 * row's current checkpoint, while a diff compares two references. A restore first records the
 * present tree as a checkpoint with its own save point, so the edits it replaces can be brought
 * back.
 */
#include "versioning/commands.hpp"

#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/apply_lock.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/versioning/record_files.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_removal.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::versioning {
namespace {

using review_packet::ReviewPacketHunkDto;

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

using testing::write_file;
// Sees regular files only, so a test that cares about empty folders has to look at the folders
// themselves.
const auto tree_of = testing::tree_snapshot;

class VersioningCommandsTest : public testing::WorkspaceFixture {
protected:
    fs::path managed(std::string_view id) const { return runtime_->store_root / "workspaces" / id / "source"; }

    // Opens the store afresh on each call, from the folder above the managed tree. value() throws
    // when it cannot be opened, so this does not work for a workspace whose store a test has
    // broken.
    tavrins::versioning::VersioningStore store_of(std::string_view id) const {
        return tavrins::versioning::open_versioning_store(managed(id).parent_path()).value();
    }

    // A workspace row over a managed folder holding `files`, with its first
    // checkpoint as both initial and current.
    std::string add_workspace(std::string_view id, std::string_view state, const Tree& files) {
        for (const auto& [path, bytes] : files) write_file(managed(id) / path, bytes);
        // Needed for an empty file map, where nothing above creates the folder that the checkpoint
        // reads.
        fs::create_directories(managed(id));
        const tavrins::versioning::WorkspaceCheckpointContext context{std::string(id), managed(id), "", ""};
        // A clock that stands still at 1, so the first checkpoint does not depend on the time of
        // the run. The return type is spelled out because a clock may also report a platform
        // error.
        const tavrins::versioning::UnixMillisClock clock = [] {
            return std::expected<std::int64_t, platform::PlatformError>(1);
        };
        auto first = tavrins::versioning::create_local_checkpoint(store_of(id), context, "import", clock);
        EXPECT_TRUE(first.has_value());
        add_workspace_row(std::string(id), first->manifest.id, std::nullopt, std::string(state));
        return first->manifest.id;
    }

    std::string current(std::string_view id) const {
        return runtime::load_workspace_row(*runtime_, id).value().current_checkpoint_id;
    }

    // Counts what lies directly in the checkpoints folder, so an unchanged number shows that a
    // refused command left no checkpoint behind.
    std::size_t checkpoint_count(std::string_view id) const {
        const auto folder = tavrins::versioning::layout_of(store_of(id)).checkpoints;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The pre-restore checkpoint made for a restore of `target`, if any.
    std::string pre_restore_checkpoint(std::string_view id, std::string_view target) const {
        // The name hashes the resolved target, not the text the caller sent: after restoring
        // "current", look for the id of the checkpoint it stood for. A reference that resolves to
        // nothing is hashed as sent.
        const std::string prefix = fmt::format("{}-pre-restore-{}-", id, platform::fnv1a64_hex(target));
        for (const auto& entry : fs::directory_iterator(tavrins::versioning::layout_of(store_of(id)).checkpoints)) {
            if (entry.path().filename().string().starts_with(prefix)) return entry.path().filename().string();
        }
        return "";
    }

    // The automatic save point of that restore names its checkpoint.
    void expect_before_restore_save_point(std::string_view id, const std::string& pre_id) const {
        ASSERT_FALSE(pre_id.empty());
        // The label carries a hash of the checkpoint's id, so it can be worked out from the id and
        // given to restore as a reference.
        const auto point =
            tavrins::versioning::read_save_point(store_of(id), "Before restore " + platform::fnv1a64_hex(pre_id));
        ASSERT_TRUE(point.has_value()) << point.error().message();
        EXPECT_EQ(point->checkpoint_id, pre_id);
    }

    // Takes the request as raw JSON, for incomplete and positional requests that the typed helpers
    // below cannot express.
    testing::Outcome command(std::string name, std::string_view req) {
        return call(std::move(name), fmt::format(R"({{"req":{}}})", req));
    }
    // The request is built as its struct and then serialised, so labels with tabs, backslashes or
    // control bytes arrive correctly escaped. restore and diff do the same.
    testing::Outcome save(std::string_view workspace, std::string_view label) {
        return command(
            "versioning_create_save_point",
            wire::to_compact_json(wire::to_value(VersioningSavePointReq{std::string(workspace), std::string(label)})));
    }
    testing::Outcome restore(std::string_view workspace, std::string_view reference) {
        return command("versioning_restore", wire::to_compact_json(wire::to_value(VersioningRestoreReq{
                                                 std::string(workspace), std::string(reference)})));
    }
    testing::Outcome diff(std::string_view workspace, std::string_view from, std::string_view to) {
        return command("versioning_diff", wire::to_compact_json(wire::to_value(VersioningDiffReq{
                                              std::string(workspace), std::string(from), std::string(to)})));
    }
};

constexpr std::string_view kGateBlocked = R"({"kind":"gateBlocked"})";
constexpr std::string_view kConflict = R"({"kind":"conflict"})";
constexpr std::string_view kNotFound = R"({"kind":"notFound"})";

TEST_F(VersioningCommandsTest, SavePointSnapshotsTheTreeUnderTheTrimmedLabel) {
    add_workspace("ws", "active", {{"brief.txt", "v1"}});
    write_file(managed("ws") / "brief.txt", "v2");

    auto saved = save("ws", "  Draft  ");
    ASSERT_TRUE(saved.resolved) << saved.json();
    EXPECT_EQ(saved.json(), R"({"refId":"Draft","uiState":"success"})");
    const std::string id = current("ws");
    // The hash is of the trimmed label: the request sent spaces around it.
    EXPECT_TRUE(id.starts_with("ws-save-point-" + platform::fnv1a64_hex("Draft") + "-")) << id;
    const auto point = tavrins::versioning::read_save_point(store_of("ws"), "Draft").value();
    EXPECT_EQ(point.checkpoint_id, id);
    EXPECT_EQ(point.oplog_id, id + "-oplog");
    EXPECT_EQ(point.audit_ref, id + "-audit");

    // Saving again with nothing changed names the same checkpoint.
    const std::size_t checkpoints = checkpoint_count("ws");
    auto again = save("ws", "Draft");
    EXPECT_EQ(again.json(), R"({"refId":"Draft","uiState":"success"})");
    EXPECT_EQ(checkpoint_count("ws"), checkpoints);
    EXPECT_EQ(current("ws"), id);
}

// The label is taken in both halves. It can be saved again only while it names the current
// checkpoint and the tree is unchanged; otherwise a new save would have to move it.
TEST_F(VersioningCommandsTest, ALabelThatCannotMoveIsAConflictAndWritesNothing) {
    add_workspace("ws", "active", {{"brief.txt", "v1"}});
    ASSERT_TRUE(save("ws", "Draft").resolved);
    const std::string draft = current("ws");

    // The label names the current checkpoint, but the tree was edited since.
    write_file(managed("ws") / "brief.txt", "unsaved edit");
    const std::size_t checkpoints = checkpoint_count("ws");
    EXPECT_EQ(save("ws", "Draft").json(), kConflict);
    EXPECT_EQ(checkpoint_count("ws"), checkpoints);

    // The workspace moved on: the older label still names its own checkpoint.
    ASSERT_TRUE(save("ws", "Later").resolved);
    // The folder still holds what Later saved, so the refusal comes from the label naming an older
    // checkpoint, not from unsaved edits.
    EXPECT_EQ(save("ws", "Draft").json(), kConflict);
    EXPECT_EQ(tavrins::versioning::read_save_point(store_of("ws"), "Draft")->checkpoint_id, draft);
    EXPECT_NE(current("ws"), draft);
}

TEST_F(VersioningCommandsTest, LabelsThatCannotNameASavePointAreGateBlocked) {
    add_workspace("ws", "active", {});
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "\xc3\xa4";  // 80 bytes in 40 characters
    // wide is 80 bytes and one more byte is refused, while wide itself is saved at the end. The
    // dots show that trimming comes first: " .. " is judged as "..". The last two hold control
    // characters, DEL and U+0085, the latter as two UTF-8 bytes.
    for (const std::string& label :
         {std::string("   "), std::string(""), wide + "a", std::string("a\tb"), std::string("."), std::string(" .. "),
          std::string("a/b"), std::string("a\\b"), std::string("a\x7f"), std::string("a\xc2\x85z")}) {
        EXPECT_EQ(save("ws", label).json(), kGateBlocked) << label;
    }
    EXPECT_EQ(checkpoint_count("ws"), 1U);
    EXPECT_EQ(save("ws", wide).json(), R"({"refId":")" + wide + R"(","uiState":"success"})");
}

// Each command's checks run in a fixed order: the first failing one answers.
TEST_F(VersioningCommandsTest, ChecksRunInOrderAndAlwaysReleaseTheLock) {
    add_workspace("ws", "active", {{"a.txt", "a"}});
    add_workspace("old", "archived", {{"a.txt", "a"}});
    add_workspace("broken", "active", {{"a.txt", "a"}});
    // A plain file where the store's folder belongs makes opening fail; the workspace row is
    // intact, so the command gets as far as the store.
    fs::remove_all(managed("broken").parent_path() / ".tavrins");
    write_file(managed("broken").parent_path() / ".tavrins", "a file where the store should be");

    struct Case {
        std::string_view why;
        std::string_view workspace;
        std::string_view text;  // the label, or the restore reference
        bool hold_lock;
        // Empty means an internal versioning error, of which only the opening is compared.
        std::string_view answer;
    };
    // The first two rows would fail two checks each, and the answer shows which comes first. Blank
    // text under a held lock gives gateBlocked, so the text is judged first; a held lock on a
    // workspace without a row gives conflict, and the same request without the lock gives
    // notFound.
    const Case cases[] = {
        {"the text before the lock", "ws", "  ", true, kGateBlocked},
        {"the lock before the row", "missing", "x", true, kConflict},
        {"the row", "missing", "x", false, kNotFound},
        {"the state after the row", "old", "x", false, kConflict},
        {"the store after the state", "broken", "x", false, ""},
    };
    for (const Case& c : cases) {
        // Both commands must run the same checks in the same order, so each row is tried with
        // either one.
        for (const bool restoring : {false, true}) {
            std::optional<runtime::ApplyLockGuard> locked;
            // The lock is taken by id and needs no row, so it can be held for a workspace that
            // does not exist.
            if (c.hold_lock) locked.emplace(runtime::apply_lock(*runtime_, c.workspace).value());
            auto out = restoring ? restore(c.workspace, c.text) : save(c.workspace, c.text);
            ASSERT_FALSE(out.resolved) << c.why;
            if (c.answer.empty()) {
                EXPECT_TRUE(out.json().starts_with(R"({"kind":"internal","message":"versioning error: )"))
                    << out.json();
            } else {
                EXPECT_EQ(out.json(), c.answer) << c.why << (restoring ? " (restore)" : " (save point)");
            }
            // The test's own guard has to go first, or its key would still be in the set that must
            // now be empty.
            locked.reset();
            EXPECT_TRUE(runtime_->apply_in_flight.lock().value()->empty()) << c.why;
        }
    }
    EXPECT_EQ(checkpoint_count("ws"), 1U);
    EXPECT_EQ(checkpoint_count("old"), 1U);
}

TEST_F(VersioningCommandsTest, AHeldApplyLockRefusesOnlyItsOwnWorkspace) {
    add_workspace("ws", "active", {{"a.txt", "a"}});
    add_workspace("other", "active", {{"a.txt", "a"}});
    // The guard stays alive to the end of the test, so the commands on other succeed while ws is
    // still locked.
    auto applying = runtime::apply_lock(*runtime_, "ws");
    ASSERT_TRUE(applying.has_value());
    EXPECT_EQ(save("ws", "Draft").json(), kConflict);
    EXPECT_EQ(restore("ws", "current").json(), kConflict);
    EXPECT_EQ(checkpoint_count("ws"), 1U);
    EXPECT_TRUE(save("other", "Draft").resolved);
    EXPECT_TRUE(restore("other", "Draft").resolved);
}

TEST_F(VersioningCommandsTest, APoisonedApplyLockIsInternal) {
    add_workspace("ws", "active", {});
    // The exception unwinds while keys still holds the lock, which marks it poisoned; later
    // attempts get an error instead of the set of keys.
    EXPECT_THROW(
        {
            auto keys = runtime_->apply_in_flight.lock();
            throw std::runtime_error("an operation died holding the lock");
        },
        std::runtime_error);
    EXPECT_EQ(save("ws", "Draft").json(), R"({"kind":"internal","message":"apply lock poisoned"})");
    EXPECT_EQ(restore("ws", "current").json(), R"({"kind":"internal","message":"apply lock poisoned"})");
}

TEST_F(VersioningCommandsTest, RestoreRecordsThePresentThenPutsTheCheckpointBack) {
    // Covers a nested file of 20,000 bytes and an empty one. The edited tree shares just the name
    // brief.txt with it, so the restore has to rewrite, add and delete files.
    const Tree first{{"brief.txt", "v1\n"}, {"docs/exhibit.bin", std::string(20000, '\x01')}, {"empty", ""}};
    add_workspace("ws", "active", first);
    ASSERT_TRUE(save("ws", "Filed").resolved);
    const std::string filed = current("ws");
    const Tree edited{{"brief.txt", "v2, unsaved\n"}, {"notes.txt", "added later"}};
    fs::remove_all(managed("ws"));
    for (const auto& [path, bytes] : edited) write_file(managed("ws") / path, bytes);

    auto restored = restore("ws", " Filed ");
    ASSERT_TRUE(restored.resolved) << restored.json();
    EXPECT_EQ(restored.json(), R"({"uiState":"success"})");
    EXPECT_EQ(tree_of(managed("ws")), first);
    EXPECT_EQ(current("ws"), filed);  // the checkpoint's id, not the save point's name

    // The edits were kept first, under a pre-restore checkpoint and its save point.
    const std::string pre_id = pre_restore_checkpoint("ws", filed);
    expect_before_restore_save_point("ws", pre_id);

    // Restoring that save point brings the edits back.
    ASSERT_TRUE(restore("ws", "Before restore " + platform::fnv1a64_hex(pre_id)).resolved);
    // The pre-restore checkpoint is an ordinary restore target, so a restore can itself be undone.
    EXPECT_EQ(tree_of(managed("ws")), edited);
    EXPECT_EQ(current("ws"), pre_id);
}

// The tree a restore replaces goes in the background, under a name of its
// own; what a kill left of one goes at the next start, and nothing else.
TEST_F(VersioningCommandsTest, AReplacedTreeLeftByAKillGoesAtTheNextStart) {
    const Tree first{{"brief.txt", "v1\n"}, {"docs/exhibit.bin", std::string(20000, '\x01')}};
    add_workspace("ws", "active", first);
    write_file(managed("ws") / "brief.txt", "v2\n");
    ASSERT_TRUE(restore("ws", "current").resolved);
    // The replaced tree is removed in the background after the answer; listing the folder without
    // waiting could still find it.
    runtime_->tree_removal.wait_idle();
    const fs::path versioning_root = store_of("ws").versioning_root;
    const auto replaced_trees = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(versioning_root)) {
            if (entry.path().filename().native().starts_with("restore-replaced-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    EXPECT_TRUE(replaced_trees().empty());

    // What a kill during a removal leaves: part of the replaced tree.
    write_file(versioning_root / "restore-replaced-0123456789abcdef" / "docs" / "half", "not removed yet");
    restart();
    runtime_->tree_removal.wait_idle();
    EXPECT_TRUE(replaced_trees().empty());
    // The sweep at the start must take just that leftover, not the live tree or the store, which
    // still saves.
    EXPECT_EQ(tree_of(managed("ws")), first);
    EXPECT_TRUE(save("ws", "After the start").resolved);
}

TEST_F(VersioningCommandsTest, RestoringCurrentDiscardsEditsAndKeepsTheCurrentCheckpoint) {
    const std::string initial = add_workspace("ws", "active", {{"a.txt", "saved"}});
    write_file(managed("ws") / "a.txt", "edited");
    ASSERT_TRUE(restore("ws", "current").resolved);
    EXPECT_EQ(tree_of(managed("ws")), (Tree{{"a.txt", "saved"}}));
    EXPECT_EQ(current("ws"), initial);
    expect_before_restore_save_point("ws", pre_restore_checkpoint("ws", initial));
}

TEST_F(VersioningCommandsTest, RestoringANameOfNothingFailsAfterRecordingThePresent) {
    const std::string initial = add_workspace("ws", "active", {{"a.txt", "saved"}});
    write_file(managed("ws") / "a.txt", "edited");
    auto out = restore("ws", "no-such-checkpoint");
    ASSERT_FALSE(out.resolved);
    EXPECT_TRUE(out.json().starts_with(R"({"kind":"internal","message":"versioning error: versioning io error: )"))
        << out.json();
    EXPECT_EQ(tree_of(managed("ws")), (Tree{{"a.txt", "edited"}}));
    EXPECT_EQ(current("ws"), initial);
    // The first checkpoint and the pre-restore one: the present was recorded before the reference
    // was found to name nothing.
    EXPECT_EQ(checkpoint_count("ws"), 2U);
    expect_before_restore_save_point("ws", pre_restore_checkpoint("ws", "no-such-checkpoint"));
}

// The tree reference hashes names as text: a file "x\y.txt" and a file
// "y.txt" in a folder "x" share one, as do Latin-1 names that differ in one
// byte that is no UTF-8. Every such tree is kept, and comes back as it was.
TEST_F(VersioningCommandsTest, TreesTheReferenceCannotTellApartAreEachKeptAndComeBack) {
    // Each is a single byte above 0x7F, which is not valid UTF-8 by itself. The names are joined
    // with + because in one literal the hex escape would swallow the letter c that follows.
    const std::string ue = "\xfc";  // "ü" and "ä" in Latin-1
    const std::string ae = "\xe4";
    const Tree one{{"x\\y.txt", "same bytes"}, {"Br" + ue + "cke.txt", "Akte\n"}};
    const Tree two{{"x/y.txt", "same bytes"}, {"Br" + ae + "cke.txt", "Akte\n"}};
    // Mixes one name from each tree. It gets no save point, and recovery after the reclaim must
    // give back this tree and not One or Two, which share its reference.
    const Tree mixed{{"x\\y.txt", "same bytes"}, {"Br" + ae + "cke.txt", "Akte\n"}};
    // Empties the folder first; otherwise names of the previous tree would stay beside the new
    // ones.
    const auto put = [&](const Tree& files) {
        fs::remove_all(managed("ws"));
        fs::create_directories(managed("ws"));
        for (const auto& [path, bytes] : files) write_file(managed("ws") / path, bytes);
    };
    add_workspace("ws", "active", one);
    ASSERT_TRUE(save("ws", "One").resolved);
    put(two);
    const auto saved = save("ws", "Two");
    ASSERT_TRUE(saved.resolved) << saved.json();
    // Each restore first keeps the tree it replaces, which shares the reference too.
    for (const auto& [name, files] : {std::pair{"One", &one}, std::pair{"Two", &two}}) {
        const auto restored = restore("ws", name);
        ASSERT_TRUE(restored.resolved) << name << restored.json();
        EXPECT_EQ(tree_of(managed("ws")), *files) << name;
    }
    const auto compared = diff("ws", "One", "Two");
    ASSERT_TRUE(compared.resolved) << compared.json();
    // Each file under its text: the byte that is no UTF-8 as U+FFFD, a "\" as itself.
    EXPECT_EQ(wire::to_compact_json(*compared.value.find("changedPaths")),
              fmt::format(R"(["Br{0}cke.txt","Br{0}cke.txt","x/y.txt","x\\y.txt"])", "\xEF\xBF\xBD"));

    put(mixed);
    const auto reclaimed = call("workspace_reclaim", R"({"req":{"workspaceId":"ws"}})");
    ASSERT_TRUE(reclaimed.resolved) << reclaimed.json();
    EXPECT_FALSE(fs::exists(managed("ws")));
    const auto recovered = call("workspace_recover", R"({"req":{"workspaceId":"ws"}})");
    ASSERT_TRUE(recovered.resolved) << recovered.json();
    EXPECT_EQ(tree_of(managed("ws")), mixed);
}

// A reference whose id cannot name a checkpoint's folder is refused with
// that id; one with a NUL (cut there, the first one here would name the
// initial checkpoint's own folder) or too long for a folder's name is
// answered as one that names nothing.
TEST_F(VersioningCommandsTest, IdsThatCanNameNoCheckpointAreRefusedOrAnsweredAsUnknownOnes) {
    const std::string initial = add_workspace("ws", "active", {{"a.txt", "saved"}});
    write_file(managed("ws") / "a.txt", "edited");
    const std::string unknown = diff("ws", "checkpoint:no-such-checkpoint", "current").json();
    ASSERT_TRUE(unknown.starts_with(R"({"kind":"internal","message":"versioning error: versioning io error: )"))
        << unknown;
    EXPECT_EQ(restore("ws", "checkpoint:no-such-checkpoint").json(), unknown);
    // The answer for an unknown id serves as a template; this makes sure that the folder name is
    // there before it is cut out below.
    ASSERT_TRUE(unknown.ends_with(R"(/checkpoints/no-such-checkpoint/manifest.json"})")) << unknown;
    // An id no folder could be named by names only the folder of checkpoints,
    // repeating nothing of the id.
    const std::string nameless = unknown.substr(0, unknown.rfind("/no-such-checkpoint/")) + R"("})";

    const auto refused = [](std::string_view id) {
        return fmt::format(
            R"({{"kind":"internal","message":"versioning error: invalid versioning layout: invalid checkpoint id: {}"}})",
            id);
    };
    // The strings with a NUL give their length, 2, because a literal alone would end at the NUL.
    // 300 letters exceed the 255 bytes that common file systems allow for a name. An id with a
    // slash and an empty one are refused as invalid and repeated in the answer; "../.." is refused
    // alike with and without the prefix.
    const std::pair<std::string, std::string> cases[] = {
        {"checkpoint:" + initial + std::string("\0x", 2), nameless},
        {initial + std::string("\0x", 2), nameless},
        {"checkpoint:" + std::string(300, 'a'), nameless},
        {"checkpoint:../..", refused("../..")},
        {"../..", refused("../..")},
        {"checkpoint:a/b", refused("a/b")},
        {"checkpoint:", refused("")},
    };
    for (const auto& [reference, answer] : cases) {
        EXPECT_EQ(diff("ws", reference, "current").json(), answer) << reference;
        EXPECT_EQ(restore("ws", reference).json(), answer) << reference;
    }
    EXPECT_EQ(tree_of(managed("ws")), (Tree{{"a.txt", "edited"}}));
    EXPECT_EQ(current("ws"), initial);
}

// A restore gives back exactly the folders of the save point it restores,
// empty ones included: folders made after it go, folders removed after it
// come back, in either direction.
TEST_F(VersioningCommandsTest, RestoresGiveBackExactlyTheSavedFolders) {
    add_workspace("ws", "active", {{"a.txt", "saved"}});
    fs::create_directories(managed("ws") / "keep");
    ASSERT_TRUE(save("ws", "sp1").resolved);
    write_file(managed("ws") / "later" / "x.txt", "later");
    fs::create_directories(managed("ws") / "later-empty");
    // Removes an empty folder; that leaves sp1 with a folder that sp2 lacks, and sp2 with two that
    // sp1 lacks.
    fs::remove(managed("ws") / "keep");
    ASSERT_TRUE(save("ws", "sp2").resolved);

    // The third round goes back to sp1 after sp2, so the folders that sp2 brought must vanish
    // again and keep must return.
    const struct {
        const char* save_point;
        bool keep, later, later_empty;
    } cases[] = {{"sp1", true, false, false}, {"sp2", false, true, true}, {"sp1", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save_point);
        auto restored = restore("ws", c.save_point);
        ASSERT_TRUE(restored.resolved) << restored.json();
        EXPECT_EQ(fs::is_directory(managed("ws") / "keep"), c.keep);
        EXPECT_EQ(fs::is_directory(managed("ws") / "later"), c.later);
        EXPECT_EQ(fs::is_directory(managed("ws") / "later-empty"), c.later_empty);
        EXPECT_EQ(tree_of(managed("ws")).contains("later/x.txt"), c.later);
    }
}

// A power loss during an append leaves the log's last line cut short: the
// workspace goes on saving and restoring, and the torn line is dropped.
// Any other line that does not read stops both, naming the log.
TEST_F(VersioningCommandsTest, ATornLogTailStopsNothingAndAMalformedLineIsNamed) {
    add_workspace("ws", "active", {{"a.txt", "one"}});
    ASSERT_TRUE(save("ws", "One").resolved);
    write_file(managed("ws") / "a.txt", "two");
    ASSERT_TRUE(save("ws", "Two").resolved);
    const fs::path oplog = tavrins::versioning::layout_of(store_of("ws")).oplog;
    const std::string whole = testing::read_file(oplog);
    // Cuts ten bytes off the end: the final newline and part of the last entry, as an interrupted
    // append would.
    write_file(oplog, whole.substr(0, whole.size() - 10));

    write_file(managed("ws") / "a.txt", "three");
    auto saved = save("ws", "Three");
    ASSERT_TRUE(saved.resolved) << saved.json();
    auto restored = restore("ws", "One");
    ASSERT_TRUE(restored.resolved) << restored.json();
    EXPECT_EQ(tree_of(managed("ws")), (Tree{{"a.txt", "one"}}));
    // The new entries must start on a line of their own and not continue the torn one; reading the
    // whole log back shows it.
    const auto entries = tavrins::versioning::read_oplog(store_of("ws"));
    ASSERT_TRUE(entries.has_value()) << entries.error().message();
    EXPECT_TRUE(testing::read_file(oplog).ends_with("\n"));

    write_file(oplog, "{\"id\":\n" + testing::read_file(oplog));
    const std::string named =
        fmt::format(R"({{"kind":"internal","message":"versioning error: versioning json error: {} line 1: )",
                    store::shown_path(oplog));
    EXPECT_TRUE(save("ws", "Four").json().starts_with(named)) << save("ws", "Four").json();
    EXPECT_TRUE(restore("ws", "Two").json().starts_with(named)) << restore("ws", "Two").json();
    // The folder still holds what restoring One put there: a log that does not read stops the
    // restore before it changes the files.
    EXPECT_EQ(tree_of(managed("ws")), (Tree{{"a.txt", "one"}}));
}

TEST_F(VersioningCommandsTest, DiffGivesOneWholeHunkPerChangedPathInPathOrder) {
    add_workspace("ws", "active", {{"a-b.txt", "same"}, {"a/b.txt", "one\ntwo\nthree"}, {"gone.txt", "bye\n"}});
    fs::remove(managed("ws") / "gone.txt");
    // An unterminated last line counts as a line: the old text has 3 lines without a final
    // newline, the new one 2, and its carriage returns stay in the text.
    write_file(managed("ws") / "a/b.txt", "one\r\nTWO\r\n");
    write_file(managed("ws") / "new.txt", "");
    ASSERT_TRUE(save("ws", "Edited").resolved);

    auto out = diff("ws", "initial", "Edited");
    ASSERT_TRUE(out.resolved) << out.json();
    // A length of 0 does not tell a missing file from an empty one; the exists flags do. new.txt
    // has both lengths 0 but newExists true, and gone.txt has newExists false. a-b.txt did not
    // change and is absent.
    EXPECT_EQ(out.json(),
              R"({"changedPaths":["a/b.txt","gone.txt","new.txt"],"files":[)"
              R"({"path":"a/b.txt","groupIds":[],"hunks":[{"oldStart":1,"oldLen":3,"newStart":1,"newLen":2,)"
              R"("oldExists":true,"newExists":true,"oldText":"one\ntwo\nthree","newText":"one\r\nTWO\r\n"}]},)"
              R"({"path":"gone.txt","groupIds":[],"hunks":[{"oldStart":1,"oldLen":1,"newStart":1,"newLen":0,)"
              R"("oldExists":true,"newExists":false,"oldText":"bye\n","newText":""}]},)"
              R"({"path":"new.txt","groupIds":[],"hunks":[{"oldStart":1,"oldLen":0,"newStart":1,"newLen":0,)"
              R"("oldExists":false,"newExists":true,"oldText":"","newText":""}]}],"uiState":"success"})");

    // The save made Edited the current checkpoint, so both pairs compare a checkpoint with itself.
    for (const auto& [from, to] : {std::pair{"current", "Edited"}, std::pair{"initial", "initial"}}) {
        EXPECT_EQ(diff("ws", from, to).json(), R"({"changedPaths":[],"files":[],"uiState":"success"})");
    }
}

TEST_F(VersioningCommandsTest, DiffLineCountsCoverTheWholeExcerptBeforeTheCut) {
    std::string lines;
    while (lines.size() < 100000) lines += "0123456789\n";  // 11 bytes a line
    add_workspace("ws", "active", {{"long.txt", "x"}, {"binary", "y"}});
    write_file(managed("ws") / "long.txt", lines);
    write_file(managed("ws") / "binary", std::string(70000, '\xff'));
    ASSERT_TRUE(save("ws", "Big").resolved);

    auto out = diff("ws", "initial", "Big");
    ASSERT_TRUE(out.resolved) << out.json();
    const auto resp = wire::from_value<VersioningDiffResp>(out.value).value();
    // Files come in path order, so binary is at 0 and long.txt at 1.
    ASSERT_EQ(resp.files.size(), 2U);
    const ReviewPacketHunkDto& binary = resp.files[0].hunks.at(0);
    // 65,536 invalid bytes become as many three-byte U+FFFD: one line, cut to whole characters.
    EXPECT_EQ(binary.new_len, 1U);
    // 65,536 bytes would end inside a character: 65,536 / 3 leaves 1, so the cut falls after
    // 21,845 characters, or 65,535 bytes.
    EXPECT_EQ(binary.new_text.size(), 65535U);
    const ReviewPacketHunkDto& text = resp.files[1].hunks.at(0);
    EXPECT_EQ(text.new_text, lines.substr(0, 65536));
    // 65,536 / 11 is 5,957 full lines with 9 bytes over, and that cut line counts as one more:
    // 5,958. The file itself has 9,091 lines, so the count covers the excerpt and not the file.
    EXPECT_EQ(text.new_len, 65536U / 11 + 1);
}

TEST_F(VersioningCommandsTest, DiffRefusals) {
    add_workspace("ws", "active", {{"a.txt", "a"}});
    add_workspace("old", "archived", {{"a.txt", "a"}});
    // Saving accepts this name; the refusal comes when a diff would have to show it.
    write_file(managed("ws") / "C:notes.txt", "a name a review may not show");
    ASSERT_TRUE(save("ws", "Odd").resolved);

    EXPECT_EQ(diff("ws", "  ", "current").json(), kGateBlocked);
    EXPECT_EQ(diff("ws", "current", "").json(), kGateBlocked);
    EXPECT_EQ(diff("missing", "current", "current").json(), kNotFound);
    EXPECT_EQ(diff("ws", "initial", "Odd").json(), R"({"kind":"forbidden"})");
    EXPECT_TRUE(diff("old", "initial", "current").resolved);  // archived workspaces compare too
    auto unknown = diff("ws", "nothing-by-this-name", "current");
    EXPECT_TRUE(unknown.json().starts_with(R"({"kind":"internal","message":"versioning error: versioning io error: )"))
        << unknown.json();

    EXPECT_EQ(command("versioning_diff", R"({"workspaceId":"ws","fromRef":"current"})").json(),
              R"("invalid args `req` for command `versioning_diff`: missing field `toRef`")");
    EXPECT_EQ(
        command("versioning_diff", R"(["ws","current"])").json(),
        R"("invalid args `req` for command `versioning_diff`: invalid length 2, expected struct VersioningDiffReq with 3 elements")");
    EXPECT_EQ(command("versioning_diff", R"(["ws","current","current"])").json(),
              R"({"changedPaths":[],"files":[],"uiState":"success"})");
}

}  // namespace
}  // namespace tavrins::app::versioning
