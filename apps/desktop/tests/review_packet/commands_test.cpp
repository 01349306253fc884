// List, get, load and staging over a real workspace store and real folders.
#include <gtest/gtest.h>

#include "review_packet/loading.hpp"
#include "review_packet/staging.hpp"
#include "review_packet/summary.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::review_packet {
namespace {

using testing::write_file;

// The payload members that follow the proposal. The two groups name exactly the two paths of
// kTwoPatches, so each file falls into one group. There is no comma or brace at either end, so a
// test can append more members, such as ,"conflicts":[{}], before patch_payload closes the object.
constexpr std::string_view kReadyPayloadTail =
    R"("groupedChanges":[{"id":"g-1","title":"Notes","summary":"Edits notes","changeCount":1,"targets":["notes.txt"]},)"
    R"({"id":"g-2","title":"New","summary":"Adds a file","changeCount":1,"targets":["new/file.txt"]}],)"
    R"("checks":[{"name":"lint","status":"Passed","detail":"ok"}])";

// The base goes in as raw JSON, so a caller passes "cp-2" with its quotes or a bare null. The
// doubled braces print as single ones, and the last of them closes the object after the tail.
std::string patch_payload(std::string_view base, std::string_view patches, std::string_view tail = kReadyPayloadTail) {
    return fmt::format(R"({{"baseCheckpointId":{},"proposal":{{"kind":"patchSet","patches":[{}]}},{}}})", base, patches,
                       tail);
}

// One patch for a file that add_workspace writes and one for a file that it does not, so a diff
// has both an existing and an absent old side. The \n inside the raw strings is a JSON escape and
// becomes a line break when the payload is parsed.
constexpr std::string_view kTwoPatches =
    R"({"path":"notes.txt","beforeHash":"x","newText":"new one\nnew two\n"},)"
    R"({"path":"new/file.txt","beforeHash":"tavrins-aa06:missing","newText":"fresh"})";

// Each test starts with workspace ws-1 at checkpoint cp-2, holding a notes.txt of three lines.
// Packets are written straight into the table and read back through the commands, so a test can
// store rows that staging would not write.
class ReviewPacketCommands : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        add_workspace("ws-1", "cp-2");
    }

    std::filesystem::path source_of(std::string_view workspace) const { return workspace_root(workspace) / "source"; }

    // ASSERT_TRUE leaves this helper and not the test that called it. After a failed statement the
    // test is marked as failed but runs on, so later failures may just be consequences of the
    // first.
    void sql(std::string_view statement, std::vector<store::SqlValue> params = {}) {
        ASSERT_TRUE(runtime_->store_database.execute(statement, std::move(params)).has_value()) << statement;
    }

    // The text has three lines and no final line break, which is where the oldLen of 3 in the
    // expected diffs comes from.
    void add_workspace(const std::string& id, const std::string& current) {
        write_file(add_workspace_row(id, "cp-1", current) / "notes.txt", "old one\nold two\nold three");
    }

    // Status and payload are stored as given, even when they are unknown words or broken JSON. The
    // workspace must already have a row because of the foreign key. The base_checkpoint_id column
    // is left out, so the base that a packet shows has to come from its payload.
    void add_packet(const std::string& id, const std::string& status, const std::string& payload,
                    const std::string& workspace = "ws-1") {
        sql("INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, updated_at, "
            "schema_version, payload_json) VALUES (?1, ?2, 'tavrin_run', ?3, 'now', 'now', 3, ?4)",
            {id, workspace, status, payload});
    }

    // The id is pasted into the JSON text without escaping, so it must hold no quotes or
    // backslashes.
    testing::Outcome get(std::string_view id) {
        return call("review_packet_get", fmt::format(R"({{"req":{{"packetId":"{}"}}}})", id));
    }
    // Meant for ids that have a packet: an unknown id also resolves, but its packet is null and
    // has no members for field to look up. The value is returned as a copy, since the outcome ends
    // with this call.
    wire::Value packet_of(std::string_view id) {
        auto out = get(id);
        EXPECT_TRUE(out.resolved) << out.json();
        return *out.value.find("packet");
    }
    // Gives the member as JSON text, so an expected string carries its own quotes, and an empty
    // string, "\"\"", stays distinct from null. The key must exist, because the result of find is
    // dereferenced unchecked.
    static std::string field(const wire::Value& packet, std::string_view key) {
        return wire::to_compact_json(*packet.find(key));
    }
};

// The whole answer is compared as text, which fixes the member names and their order as well. For
// notes.txt the three stored lines give oldLen 3, and "new one\nnew two\n" gives newLen 2, because
// the final line break does not start a third line. The absent file has oldLen 0 but still
// oldStart 1.
TEST_F(ReviewPacketCommands, GetAtBaseShowsTheWholeSummaryWithCurrentTextsAndNothingBlocking) {
    add_packet("packet-1", "ready_for_review", patch_payload(R"("cp-2")", kTwoPatches));
    const auto out = get("packet-1");
    ASSERT_TRUE(out.resolved) << out.json();
    EXPECT_EQ(
        out.json(),
        R"({"packet":{"packetId":"packet-1","status":"ready_for_review","sourceKind":"tavrin_run",)"
        R"("workspaceId":"ws-1","baseCheckpointId":"cp-2","currentCheckpointId":"cp-2","stale":false,)"
        R"("applyBlockedReason":null,"applyBlockedCode":null,"appliedGroupIds":[],"groupedChanges":[)"
        R"({"groupId":"g-1","title":"Notes","summary":"Edits notes","changeCount":1,"targets":["notes.txt"]},)"
        R"({"groupId":"g-2","title":"New","summary":"Adds a file","changeCount":1,"targets":["new/file.txt"]}],)"
        R"("checks":[{"name":"lint","status":"passed","detail":"ok","requiresCheckoff":false}],"conflicts":[],)"
        R"("fileDiffs":[{"path":"notes.txt","groupIds":["g-1"],"hunks":[{"oldStart":1,"oldLen":3,"newStart":1,)"
        R"("newLen":2,"oldExists":true,"newExists":true,"oldText":"old one\nold two\nold three",)"
        R"("newText":"new one\nnew two\n"}]},{"path":"new/file.txt","groupIds":["g-2"],"hunks":[{"oldStart":1,)"
        R"("oldLen":0,"newStart":1,"newLen":1,"oldExists":false,"newExists":true,"oldText":"","newText":"fresh"}]}]},)"
        R"("uiState":"success"})");
}

// An id without a packet is an ordinary answer with a null packet, not an error, and an empty id
// is treated the same way.
TEST_F(ReviewPacketCommands, GetOfAnUnknownIdIsNullAndIdle) {
    for (const auto* id : {"nope", ""}) EXPECT_EQ(get(id).json(), R"({"packet":null,"uiState":"idle"})");
}

// The first reason that blocks an apply, in the fixed order.
TEST_F(ReviewPacketCommands, ShowsTheFirstApplyBlockingReasonWithItsCode) {
    // data() is read up to the terminating zero. That works because the view covers a whole string
    // literal; a view of part of a text would bring its remainder along.
    const std::string patches = kTwoPatches.data();
    // Reason and code are compared with the output of field, so they are JSON texts: quoted
    // strings, or a bare null when nothing blocks.
    struct Case {
        std::string status;
        std::string payload;
        std::string reason;
        std::string code;
    };
    // An empty object is a conflict without a resolution and so counts as unresolved. The leading
    // comma lets it follow the ready tail.
    const std::string unresolved = R"(,"conflicts":[{}])";
    // Positions matter, because row i is stored as packet-i and the checks after the loop look up
    // 1, 2, 3 and 11. Some rows break two rules to show which wins: row 1 has a moved base and a
    // conflict and reports the base, row 3 has a conflict and an approval and reports the
    // conflict. Row 7 shows that an empty base blocks nothing, while the null base of row 6 does.
    // In row 8 one target listed twice within a single group is enough to be ambiguous.
    const std::vector<Case> cases = {
        {"open", patch_payload(R"("cp-2")", patches), "\"Packet is not ready\"", "\"packet_not_ready\""},
        {"approved", patch_payload(R"("cp-1")", patches, std::string(kReadyPayloadTail) + unresolved), "\"Base moved\"",
         "\"base_moved\""},
        {"ready_for_review",
         patch_payload(R"("cp-2")", R"({"path":"../up","newText":""},{"path":"a\\b","newText":""})"),
         "\"Invalid review path\"", "\"invalid_review_path\""},
        {"readyForReview",
         patch_payload(R"("cp-2")", patches, std::string(kReadyPayloadTail) + unresolved + R"(,"approvals":[1])"),
         "\"Conflicts need choices\"", "\"conflicts_need_choices\""},
        {"ready_for_review",
         patch_payload(R"("cp-2")", patches, std::string(kReadyPayloadTail) + R"(,"approvals":[null])"),
         "\"Approval required\"", "\"approval_required\""},
        {"ready_for_review",
         patch_payload(
             R"("cp-2")", patches,
             R"("groupedChanges":[],"checks":[{"name":"n","status":"Passed"},{"name":"m","status":"skipped"}])"),
         "\"Correctness checks need confirmation\"", "\"correctness_checks_need_confirmation\""},
        {"ready_for_review", patch_payload("null", patches), "\"Packet base unavailable\"",
         "\"packet_base_unavailable\""},
        {"ready_for_review", patch_payload(R"("")", patches), "null", "null"},
        {"ready_for_review",
         patch_payload(R"("cp-2")", patches,
                       R"("groupedChanges":[{"id":"a","title":"t","summary":"s","targets":["x","x"]}])"),
         "\"Ambiguous change groups\"", "\"ambiguous_change_groups\""},
        {"ready_for_review",
         R"({"baseCheckpointId":"cp-2","proposal":{"kind":"tabularGrid","grid":"g","base_checkpoint":"cp-2","gate_report":[0,0,0,0],"changes":[]},"groupedChanges":[]})",
         "\"Tabular packet Apply is not implemented\"", "\"unknown\""},
        {"ready_for_review",
         R"({"baseCheckpointId":"cp-2","proposal":{"kind":"packageLifecycle","action":"install","package_id":"p","target_version":"1.0.0","publisher":"x","publisher_verification":{"status":"verified"},"content_hash":"h","affected_members":[],"capability_requirements":[],"retention_requirements":[],"changelog":"c"},"groupedChanges":[]})",
         "\"Package lifecycle Apply is not implemented\"", "\"package_lifecycle_apply_is_not_implemented\""},
        {"ready_for_review", "{not json", "\"Packet details unavailable\"", "\"packet_details_unavailable\""},
    };
    // The packets pile up in one store, so each needs its own id. The index is printed on failure
    // to point at the row of the table.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto id = fmt::format("packet-{}", i);
        add_packet(id, cases[i].status, cases[i].payload);
        const auto packet = packet_of(id);
        EXPECT_EQ(field(packet, "applyBlockedReason"), cases[i].reason) << i;
        EXPECT_EQ(field(packet, "applyBlockedCode"), cases[i].code) << i;
    }
    // Row 1 is based on cp-1 while the workspace is at cp-2. The notes.txt on disk belongs to the
    // newer checkpoint, so it must not be shown as the old side of the diff, although the file
    // exists.
    const auto moved = packet_of("packet-1");
    EXPECT_EQ(field(moved, "stale"), "true");
    EXPECT_EQ(field(moved, "fileDiffs").find("\"oldExists\":true"), std::string::npos);
    // Both paths of row 2 are refused, one for climbing out with ".." and one for its backslash,
    // so no diff is left to show.
    EXPECT_EQ(field(packet_of("packet-2"), "fileDiffs"), "[]");
    // The conflict of row 3 is an empty object, so the card consists of defaults. Its id comes
    // from its position: index 0 becomes conflict-1.
    EXPECT_EQ(
        field(packet_of("packet-3"), "conflicts"),
        R"([{"conflictId":"conflict-1","classLabel":"Base moved","path":"Review packet base","resolved":false,"choicesCount":0}])");
    // With a payload that does not parse, the base is an empty string and the checks are empty.
    // The current checkpoint is still known, because it comes from the workspace row and not from
    // the payload.
    const auto unreadable = packet_of("packet-11");
    EXPECT_EQ(field(unreadable, "baseCheckpointId"), "\"\"");
    EXPECT_EQ(field(unreadable, "currentCheckpointId"), "\"cp-2\"");
    EXPECT_EQ(field(unreadable, "checks"), "[]");
}

TEST_F(ReviewPacketCommands, AWorkspaceThatIsGoneAndAPartiallyAppliedPacketShowWhatRemains) {
    add_packet("packet-orphan", "draft", patch_payload(R"("cp-2")", kTwoPatches));
    // Enforcement is off just for this delete, so that the packet row can stay behind without its
    // workspace. It goes back on before the later inserts.
    sql("PRAGMA foreign_keys = OFF");
    sql("DELETE FROM workspaces WHERE workspace_id = 'ws-1'");
    sql("PRAGMA foreign_keys = ON");
    // The missing workspace is the reason given, whatever the draft status would have said.
    // Without a current checkpoint there is nothing to compare the base with, so stale is false
    // and not true.
    auto orphan = packet_of("packet-orphan");
    EXPECT_EQ(field(orphan, "applyBlockedReason"), "\"Workspace unavailable\"");
    EXPECT_EQ(field(orphan, "currentCheckpointId"), "null");
    EXPECT_EQ(field(orphan, "stale"), "false");
    EXPECT_EQ(field(orphan, "fileDiffs").find("\"oldExists\":true"), std::string::npos);

    add_workspace("ws-2", "cp-post");
    // The applied ids are out of order, repeat g-2 and include g-0, which names no group of this
    // payload. They come back sorted and without the repeat, as g-0 and g-2, with the unknown id
    // kept.
    const std::string tail =
        std::string(kReadyPayloadTail) +
        R"(,"lastApply":{"preCheckpointId":"cp-pre","postCheckpointId":"cp-post","appliedGroupIds":["g-2","g-0","g-2"]})";
    // The payload still names cp-2 as its base, while ws-2 is at cp-post. For a partially applied
    // packet the checkpoint left by the last apply takes the place of the base, so the packet is
    // neither stale nor blocked.
    add_packet("packet-partial", "partially_applied",
               patch_payload(R"("cp-2")", std::string(kTwoPatches) + R"(,{"path":"loose.txt","newText":"x"})", tail),
               "ws-2");
    const auto partial = packet_of("packet-partial");
    EXPECT_EQ(field(partial, "appliedGroupIds"), R"(["g-0","g-2"])");
    EXPECT_EQ(field(partial, "baseCheckpointId"), "\"cp-post\"");
    EXPECT_EQ(field(partial, "stale"), "false");
    EXPECT_EQ(field(partial, "applyBlockedReason"), "null");
    // Group g-2 is already applied, so both the group and its file new/file.txt drop out.
    // loose.txt belongs to no group and is dropped as well, which leaves notes.txt as the
    // remaining work.
    EXPECT_EQ(field(partial, "groupedChanges").find("g-2"), std::string::npos);
    const auto diffs = field(partial, "fileDiffs");
    EXPECT_NE(diffs.find(R"("path":"notes.txt","groupIds":["g-1"])"), std::string::npos);
    EXPECT_EQ(diffs.find("new/file.txt"), std::string::npos);
    EXPECT_EQ(diffs.find("loose.txt"), std::string::npos);

    // The same lastApply does not make an applied packet ready again.
    add_packet("packet-applied", "applied", patch_payload(R"("cp-2")", kTwoPatches, tail), "ws-2");
    EXPECT_EQ(field(packet_of("packet-applied"), "applyBlockedReason"), "\"Packet is not ready\"");
    // Under ready_for_review the recorded apply is not counted, so the list of applied groups is
    // empty although lastApply names some.
    add_packet("packet-reopened", "ready_for_review", patch_payload(R"("cp-post")", kTwoPatches, tail), "ws-2");
    EXPECT_EQ(field(packet_of("packet-reopened"), "appliedGroupIds"), "[]");
}

// Two ways out of the source folder are tried: a folder that is itself a link, with an ordinary
// file name below it, and a file that is a link. Both must look like files without an old side.
TEST_F(ReviewPacketCommands, FileDiffsNeverReadThroughALinkedFolder) {
    write_file(dir_.path() / "outside" / "secret.txt", "secret");
    std::filesystem::create_directory_symlink(dir_.path() / "outside", source_of("ws-1") / "linked");
    std::filesystem::create_symlink(dir_.path() / "outside" / "secret.txt", source_of("ws-1") / "direct.txt");
    add_packet(
        "packet-links", "ready_for_review",
        patch_payload(R"("cp-2")", R"({"path":"linked/secret.txt","newText":"a"},{"path":"direct.txt","newText":"b"})",
                      R"("groupedChanges":[]})"));
    const auto diffs = field(packet_of("packet-links"), "fileDiffs");
    // The search text ends in a quote on purpose. The path linked/secret.txt rightly appears in
    // the diff and would match a plain "secret", whereas the file's content would be followed
    // directly by the closing quote.
    EXPECT_EQ(diffs.find("secret\""), std::string::npos) << diffs;
    EXPECT_EQ(diffs.find("\"oldExists\":true"), std::string::npos) << diffs;
}

// The packets are inserted as b, a, c with equal times, yet listed as abc, so the order does not
// follow insertion.
TEST_F(ReviewPacketCommands, ListFiltersByWorkspaceAndExactStatusAndRefusesAnUnsafeWorkspaceId) {
    add_workspace("ws-2", "cp-2");
    add_packet("b", "ready_for_review", patch_payload(R"("cp-2")", kTwoPatches));
    add_packet("a", "open", patch_payload(R"("cp-2")", kTwoPatches), "ws-2");
    add_packet("c", "ready_for_review", patch_payload(R"("cp-2")", kTwoPatches), "ws-2");
    // Joins the one-letter ids into one word, so that a list and its order can be compared at
    // once. A refused call gives its error as JSON instead, which lets the same lambda serve the
    // refusals.
    const auto ids = [&](std::string_view req) {
        auto out = call("review_packet_list", fmt::format(R"({{"req":{}}})", req));
        if (!out.resolved) return out.json();
        std::string listed;
        for (const auto& p : out.value.find("packets")->as_array()) listed += p.find("packetId")->as_string();
        return listed;
    };
    EXPECT_EQ(ids("{}"), "abc");
    // An explicit null means no filter, the same as leaving the member out.
    EXPECT_EQ(ids(R"({"unitOfWork":null,"status":null})"), "abc");
    EXPECT_EQ(ids(R"({"unitOfWork":"ws-2"})"), "ac");
    EXPECT_EQ(ids(R"({"status":"open"})"), "a");
    // The request can also be an array by position, with the workspace first and the status
    // second.
    EXPECT_EQ(ids(R"(["ws-2","ready_for_review"])"), "c");
    // A malformed workspace id is refused and not answered with an empty list. The empty string is
    // among them, so it does not mean "all workspaces".
    for (const auto* bad : {R"("")", R"("..")", R"("a/b")", R"("a\\b")", R"("a.b")", R"("a b")"}) {
        EXPECT_EQ(ids(fmt::format(R"({{"unitOfWork":{}}})", bad)), R"({"kind":"forbidden"})") << bad;
    }
    EXPECT_EQ(ids(R"({"status":3})"),
              "\"invalid args `req` for command `review_packet_list`: invalid type: integer `3`, expected a string\"");
}

// A list reads each workspace row once, whatever the number of its packets,
// and every list reads them afresh: a row deleted after the first read is
// still the one this list shows, and gone for the next.
TEST_F(ReviewPacketCommands, AListReadsEachWorkspaceOnceAndTheNextListAfresh) {
    // The returned reference points into the object's own store of rows, so an equal address shows
    // that the second find made no new entry. The delete goes through with foreign keys on because
    // no packet refers to ws-1 here.
    PacketWorkspaces workspaces(*runtime_);
    const auto& first = workspaces.find("ws-1");
    ASSERT_TRUE(first.has_value()) << first.error().debug_form();
    sql("DELETE FROM workspaces WHERE workspace_id = 'ws-1'");
    EXPECT_EQ(&workspaces.find("ws-1"), &first);
    EXPECT_EQ(workspaces.find("ws-1")->current_checkpoint_id, "cp-2");
    EXPECT_EQ(workspaces.find("ws-9").error(), wire::IpcErrorDto::not_found());
    EXPECT_EQ(PacketWorkspaces(*runtime_).find("ws-1").error(), wire::IpcErrorDto::not_found());
}

TEST_F(ReviewPacketCommands, LoadingChecksEveryPartAndTheGateOnlyWhenAsked) {
    const auto load = [&](std::string_view id, ReadinessGate gate) { return load_review_packet(*runtime_, id, gate); };
    // The payload has a null base, so the base must come from postCheckpointId, which is q. That
    // is not the current cp-2 of ws-1, and the packet still loads with the gate on: loading does
    // not compare the base with the workspace.
    add_packet(
        "ok", "partiallyApplied",
        patch_payload("null", kTwoPatches,
                      std::string(kReadyPayloadTail) +
                          R"(,"lastApply":{"preCheckpointId":"p","postCheckpointId":"q","appliedGroupIds":[]})"));
    auto loaded = load("ok", ReadinessGate::On);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().debug_form();
    EXPECT_EQ(loaded->packet.base_checkpoint_id, "q");
    EXPECT_EQ(loaded->packet.status, contracts::ReviewPacketStatus::PartiallyApplied);
    EXPECT_EQ(loaded->packet.audit_ref, "ok-audit");
    EXPECT_EQ(loaded->packet.origin,
              (contracts::PacketOrigin{contracts::AgentRunOrigin{"stored-review-packet", "tavrin_run"}}));
    // A stored patch holds just its new text. Loading rebuilds it as one replacement whose last
    // number is the line count, here 2.
    const auto& patch = std::get<contracts::PatchSetProposal>(loaded->packet.proposal).patches.front();
    EXPECT_EQ(patch.hunks, (std::vector<contracts::FileReplacement>{{"new one\nnew two\n", 1, 1, 2}}));

    const std::string tail(kReadyPayloadTail);
    add_packet("no-base", "ready_for_review", patch_payload("null", kTwoPatches));
    // The first conflict has a resolution and the second has none; one open conflict is enough for
    // the gate to block.
    add_packet("conflicted", "ready_for_review",
               patch_payload(R"("b")", kTwoPatches, tail + R"(,"conflicts":[{"resolution":{"kind":"manual"}},{}])"));
    add_packet("approval", "ready_for_review", patch_payload(R"("b")", kTwoPatches, tail + R"(,"approvals":[{}])"));
    add_packet("bad-status", "Ready", patch_payload(R"("b")", kTwoPatches));
    add_packet("bad-check", "ready_for_review",
               patch_payload(R"("b")", kTwoPatches, R"("groupedChanges":[],"checks":[{"name":"n"}])"));
    add_packet("bad-group", "ready_for_review",
               patch_payload(R"("b")", kTwoPatches,
                             R"("groupedChanges":[{"id":"g","title":" ","summary":"s","targets":["a"]}])"));
    add_packet("bad-path", "ready_for_review", patch_payload(R"("b")", R"({"path":"  ","newText":""})"));
    add_packet("bad-json", "ready_for_review", R"({"proposal":{"kind":"patchSet","patches":[]}})");
    // Each row gives the id, the result with the gate on and the result with it off. The first
    // three packets are well formed but not ready, so they fail only under the gate. The four
    // "bad-" rows that answer GateBlocked have a part that cannot be converted, and turning the
    // gate off does not help them. In bad-json, column 45 is the closing brace of a text of 45
    // characters, the point where the missing member becomes certain.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"no-base", "GateBlocked", "ok"},
        {"conflicted", "GateBlocked", "ok"},
        {"approval", "GateBlocked", "ok"},
        {"bad-status", "GateBlocked", "GateBlocked"},
        {"bad-check", "GateBlocked", "GateBlocked"},
        {"bad-group", "GateBlocked", "GateBlocked"},
        {"bad-path", "GateBlocked", "GateBlocked"},
        {"bad-json", R"(Internal("parse review packet payload: missing field `groupedChanges` at line 1 column 45"))",
         R"(Internal("parse review packet payload: missing field `groupedChanges` at line 1 column 45"))"},
        {"missing", "NotFound", "NotFound"},
    };
    for (const auto& [id, gated, ungated] : cases) {
        const auto on = load(id, ReadinessGate::On);
        EXPECT_EQ(on ? "ok" : on.error().debug_form(), gated) << id;
        const auto off = load(id, ReadinessGate::Off);
        EXPECT_EQ(off ? "ok" : off.error().debug_form(), ungated) << id;
    }
}

// Each rule against each kind of row already stored under the id: the new
// row replaces it, or the stored row stays exactly as it was.
TEST_F(ReviewPacketCommands, StagingWritesOneRowByTheCallersRuleAndStamp) {
    using enum ExistingPacketRule;
    // Rows stored for ws-2 need this parent row, or the foreign key would refuse them before
    // staging is reached.
    add_workspace("ws-2", "cp-2");
    struct Stored {
        std::string workspace_id;
        std::string status;
    };
    // One staging attempt: the rule, the row already under the id, if there is one, and the
    // expected result in the words that the answer lambda below produces.
    struct Case {
        ExistingPacketRule rule;
        std::optional<Stored> stored;
        std::string answer;  // "written", "conflict" or "store error"
    };
    const std::string clash = "store error";
    // ReplaceOpen takes over ready and approved rows, even from another workspace, but not
    // applied, partly applied or discarded ones, and it knows both spellings of partly applied.
    // SameWorkspaceOnly is narrower: approved is already a conflict, and so is a ready row of
    // ws-2. PlainInsert has no conflict answer of its own; a taken id surfaces as the store's
    // error.
    const std::vector<Case> cases = {
        {ReplaceOpen, std::nullopt, "written"},
        {ReplaceOpen, Stored{"ws-1", "ready_for_review"}, "written"},
        {ReplaceOpen, Stored{"ws-2", "ready_for_review"}, "written"},
        {ReplaceOpen, Stored{"ws-1", "approved"}, "written"},
        {ReplaceOpen, Stored{"ws-1", "applied"}, "conflict"},
        {ReplaceOpen, Stored{"ws-1", "partially_applied"}, "conflict"},
        {ReplaceOpen, Stored{"ws-1", "partiallyApplied"}, "conflict"},
        {ReplaceOpen, Stored{"ws-2", "discarded"}, "conflict"},
        {SameWorkspaceOnly, std::nullopt, "written"},
        {SameWorkspaceOnly, Stored{"ws-1", "ready_for_review"}, "written"},
        {SameWorkspaceOnly, Stored{"ws-2", "ready_for_review"}, "conflict"},
        {SameWorkspaceOnly, Stored{"ws-1", "approved"}, "conflict"},
        {SameWorkspaceOnly, Stored{"ws-1", "discarded"}, "conflict"},
        {PlainInsert, std::nullopt, "written"},
        {PlainInsert, Stored{"ws-1", "ready_for_review"}, clash},
        {PlainInsert, Stored{"ws-2", "discarded"}, clash},
    };
    // The same row is staged in each case, so the expected text can be built once. Its base is set
    // in the payload alone.
    StagedReviewPacketRow row{"packet-s", "ws-1", "docx_reimport", {}};
    row.payload.base_checkpoint_id = "cp-2";
    // Reads the whole table without a filter, so a second row would show up too. The coalesce
    // calls are needed because joining a NULL with || makes the entire text NULL. typeof tells a
    // time stored as text from one stored as a number.
    const auto stored_row = [&] {
        auto found = runtime_->store_database.fetch_all(
            "SELECT workspace_id || ' ' || status || ' ' || source_kind || ' ' || typeof(created_at) || ' ' || "
            "created_at || ' ' || updated_at || ' ' || schema_version || ' ' || coalesce(thread_id, 'NULL') || ' ' || "
            "coalesce(base_checkpoint_id, 'NULL') || ' ' || payload_json FROM review_packets");
        EXPECT_TRUE(found.has_value());
        std::string rows;
        for (const auto& r : found.value_or(std::vector<store::Row>{})) rows += r.text(0).value_or("?") + "\n";
        return rows;
    };
    // The stamp lands in both time columns as decimal text. The thread and base columns stay NULL,
    // although the payload itself carries cp-2.
    const std::string written =
        fmt::format("ws-1 ready_for_review docx_reimport text 1700000000123 1700000000123 3 NULL NULL {}\n",
                    write_review_packet_payload(row.payload));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        sql("DELETE FROM review_packets");
        if (c.stored) {
            // The values 'then', 'tavrin_run' and 'kept' differ from what staging writes, so an
            // untouched row cannot be mistaken for a new one. As 'kept' is not JSON, a replacement
            // also has to work over an unreadable payload.
            sql("INSERT INTO review_packets (review_packet_id, workspace_id, source_kind, status, created_at, "
                "updated_at, "
                "schema_version, payload_json) VALUES ('packet-s', ?1, 'tavrin_run', ?2, 'then', 'then', 3, 'kept')",
                {c.stored->workspace_id, c.stored->status});
        }
        const std::string before = stored_row();
        const auto staged = insert_review_packet_row(*runtime_, row, {.stamp_ms = 1700000000123, .existing = c.rule});
        // Reduces the result to one word of the table. A store error counts as the expected clash
        // only if it names the unique packet id; another error returns its debug form, which then
        // fails the comparison and shows what happened.
        const auto answer = [&]() -> std::string {
            if (staged) return "written";
            if (staged.error() == wire::IpcErrorDto::conflict()) return "conflict";
            const std::string& text = staged.error().message;
            const bool id_clash =
                text.starts_with("store error: ") &&
                text.find("UNIQUE constraint failed: review_packets.review_packet_id") != std::string::npos;
            return id_clash ? "store error" : staged.error().debug_form();
        }();
        EXPECT_EQ(answer, c.answer) << i;
        EXPECT_EQ(stored_row(), c.answer == "written" ? written : before) << i;
    }

    // Without a stamp both columns hold the store's one UTC time text.
    sql("DELETE FROM review_packets");
    ASSERT_TRUE(insert_review_packet_row(*runtime_, row, {}).has_value());
    const auto times = runtime_->store_database.fetch_one("SELECT created_at, updated_at FROM review_packets").value();
    EXPECT_EQ(times.text(0).value(), times.text(1).value());
    // The sample has 20 characters, so equal length together with the final Z leaves no room for
    // fractions of a second or a numeric offset.
    EXPECT_EQ(times.text(0).value().size(), std::string_view("2025-01-01T00:00:00Z").size()) << times.text(0).value();
    EXPECT_TRUE(times.text(0).value().ends_with("Z"));

    // The id changes as well, because the insert above left a packet-s behind. With the old id, a
    // clash or conflict could hide the foreign key error that is wanted here.
    row.workspace_id = "no-such-workspace";
    row.review_packet_id = "packet-t";
    // An unknown workspace is not a conflict under these rules: each of them passes on the store's
    // own error.
    for (const auto rule : {ReplaceOpen, SameWorkspaceOnly, PlainInsert}) {
        const auto refused = insert_review_packet_row(*runtime_, row, {.existing = rule});
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().message.starts_with("store error: ")) << refused.error().message;
        EXPECT_NE(refused.error().message.find("FOREIGN KEY constraint failed"), std::string::npos)
            << refused.error().message;
    }
}

}  // namespace
}  // namespace tavrins::app::review_packet
