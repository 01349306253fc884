// The teamwork commands through the dispatcher over a real store: the exact
// answers, the refusals and their order, the reader's texts, and the one row
// handoff accept stages and its road through the review-packet commands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/workspace_rows.hpp"
#include "tavrins/wire/type_description.hpp"
#include "teamwork/commands.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

constexpr std::string_view kInboxItem =
    R"({"bundleId":"handoff-f02","sourceDeviceId":"device-owner","reviewPacketId":"packet-f02",)"
    R"("status":"ready_for_review"})";
// The complete expected answer, the same for the sample workspace id and for one that does not
// exist. A device that waits for nothing still carries waitingPacketId, as null.
constexpr std::string_view kPresence =
    R"({"devices":[{"deviceId":"device-quenna-mac","displayName":"Quenna Mac","status":"waiting_for_packet",)"
    R"("lastSeenLabel":"current","advisoryLeaseLabel":"Waiting on Review packet",)"
    R"("shareStoreStatusLabel":"Review sharing ready","waitingPacketId":"packet-f02"},)"
    R"({"deviceId":"device-dobrin-win","displayName":"Dobrin Windows","status":"online","lastSeenLabel":"current",)"
    R"("advisoryLeaseLabel":"Available for review","shareStoreStatusLabel":"Review sharing ready",)"
    R"("waitingPacketId":null},)"
    R"({"deviceId":"device-revoked","displayName":"Old laptop","status":"offline",)"
    R"("lastSeenLabel":"last seen 15m ago","advisoryLeaseLabel":"Advisory only",)"
    R"("shareStoreStatusLabel":"Review sharing ready","waitingPacketId":null}],)"
    R"("viewFreshnessLabel":"View is current","shareStoreStatusLabel":"Review sharing ready","uiState":"success"})";
constexpr std::string_view kActivity =
    R"({"items":[{"auditEventId":"audit-b29-current","summary":"Team view current at cursor-b29-current",)"
    R"("packetId":null},{"auditEventId":"audit-b29-waiting-packet",)"
    R"("summary":"Quenna Mac is waiting for packet-f02","packetId":"packet-f02"},)"
    R"({"auditEventId":"audit-b29-advisory-only","summary":"Revoked device remains advisory only",)"
    R"("packetId":null}],"uiState":"success"})";
constexpr std::string_view kPendingQuenna =
    R"({"devices":[{"deviceId":"device-quenna-mac","displayName":"Quenna Mac","trustStatus":"Pending"}],)"
    R"("uiState":"success"})";

// One row of a table: req is the bare request value, since ask adds the object around it, and
// answers are compared as whole strings.
struct Exchange {
    std::string command;
    std::string req;
    std::string answer;  // the resolved value, or "!" + the rejected value
};

class TeamworkCommands : public WorkspaceFixture {
protected:
    // The answer as the table writes it.
    std::string ask(const std::string& command, std::string_view req) {
        // The leading "!" keeps a rejection apart from a resolved value with the same text. A
        // command that is not dispatched fails the test on its own instead of passing as a
        // refusal.
        const Outcome out = call(command, fmt::format(R"({{"req":{}}})", req));
        EXPECT_TRUE(out.dispatched) << command;
        return out.resolved ? out.json() : "!" + out.json();
    }
    // Runs the rows in order on one store, so later rows see whatever earlier ones left. A
    // mismatch is reported with its command and request, and the rest still run.
    void expect_all(const std::vector<Exchange>& table) {
        for (const auto& e : table) EXPECT_EQ(ask(e.command, e.req), e.answer) << e.command << " " << e.req;
    }
    std::int64_t packet_rows() const {
        return runtime_->store_database.fetch_one("SELECT count(*) FROM review_packets")->integer(0).value();
    }
    // A real workspace under the sample handoff's id.
    void create_sample_workspace() {
        // Accepting the sample handoff needs a row for workspace-f02; without one it answers
        // notFound. A failed assertion below ends only this helper, since a fatal gtest assertion
        // returns from the function it stands in, so the calling test goes on.
        const auto source = folder("matter");
        write_file(source / "notes.txt", "Akte\n");
        const auto created = call("workspace_create",
                                  fmt::format(R"({{"req":["workspace-f02","Workspace F02","{}"]}})", source.string()));
        ASSERT_TRUE(created.resolved) << created.json();
    }
};

// No workspace row is created in this test, yet the commands answer for workspace-f02, so none of
// these answers needs one.
TEST_F(TeamworkCommands, AnswersFromTheSampleTeam) {
    // Pairs of rows fix the order of checks. A blank display name is gateBlocked, but with an
    // empty workspace id the answer is forbidden, so the id comes first; a malformed workspace id
    // likewise wins over an unknown device. Ids match by exact case, while a role is trimmed and
    // matched without case: " Editor " passes and "viewer" does not. Sending for review takes
    // "../x" and "a/b" as they are. The channel name is a slug of the display name, with
    // "workspace" standing in when, as for "---", no letters remain.
    expect_all({
        {"handoff_inbox_list", R"({"workspaceId":"workspace-f02"})",
         fmt::format(R"({{"items":[{}],"uiState":"success"}})", kInboxItem)},
        {"handoff_inbox_list", R"(["Workspace-F02"])", R"({"items":[],"uiState":"idle"})"},
        {"handoff_open", R"({"bundleId":"handoff-f02","extra":1})",
         R"({"bundleId":"handoff-f02","workspaceId":"workspace-f02","sourceDeviceId":"device-owner",)"
         R"("reviewPacketIds":["packet-f02"],"checkpointCount":1,"uiState":"success"})"},
        {"handoff_open", R"(["handoff-f02-missing-review"])", R"(!{"kind":"gateBlocked"})"},
        {"handoff_open", R"(["handoff-f02-tampered"])", R"(!{"kind":"gateBlocked"})"},
        {"handoff_open", R"(["handoff-f03"])", R"(!{"kind":"notFound"})"},
        {"handoff_open", R"(["handoff.f02"])", R"(!{"kind":"forbidden"})"},
        {"handoff_reject", R"({"bundleId":"handoff-f02"})", R"({"bundleId":"handoff-f02","uiState":"success"})"},
        {"handoff_reject", R"(["handoff-f02","Returned from Team panel"])",
         R"({"bundleId":"handoff-f02","uiState":"success"})"},
        {"handoff_reject", R"({"bundleId":"handoff-f02-tampered","reason":null})", R"(!{"kind":"gateBlocked"})"},
        {"handoff_send_for_review", R"({"workspaceId":"../x","packetId":"packet-f02"})",
         R"({"bundleId":"pending-handoff-bundle:packet-f02","packetId":"packet-f02","uiState":"needsReview"})"},
        {"handoff_send_for_review", R"(["w","a/b",null])",
         R"({"bundleId":"pending-handoff-bundle:a/b","packetId":"a/b","uiState":"needsReview"})"},
        {"pairing_begin", R"({"workspaceId":"workspace-f02","displayName":" Quenna Mac "})",
         R"({"channelId":"pairing-channel-quenna-mac","invitationCode":"950-271","expiresAt":"2700000",)"
         R"("uiState":"success"})"},
        {"pairing_begin", R"(["any","---"])",
         R"({"channelId":"pairing-channel-workspace","invitationCode":"950-271","expiresAt":"2700000",)"
         R"("uiState":"success"})"},
        {"pairing_begin", R"(["any","   "])", R"(!{"kind":"gateBlocked"})"},
        {"pairing_begin", R"(["","   "])", R"(!{"kind":"forbidden"})"},
        {"pairing_approve", R"(["workspace-f02","device-quenna-mac"," Editor "])",
         R"({"deviceId":"device-quenna-mac","trustStatus":"Trusted","uiState":"success"})"},
        {"pairing_approve", R"(["workspace-f02","device-quenna-mac","Reviewer"])",
         R"({"deviceId":"device-quenna-mac","trustStatus":"Trusted","uiState":"success"})"},
        {"pairing_approve", R"(["workspace-f02","device-quenna-mac","viewer"])", R"(!{"kind":"gateBlocked"})"},
        {"pairing_approve", R"(["workspace-f02","device-quenna-mac","reviewer!"])", R"(!{"kind":"gateBlocked"})"},
        {"pairing_approve", R"(["workspace-f02","DEVICE-QUENNA-MAC","editor"])", R"(!{"kind":"notFound"})"},
        {"pairing_approve", R"(["workspace-f02","device-host","editor"])", R"(!{"kind":"notFound"})"},
        {"pairing_approve", R"(["a b","device-nobody","editor"])", R"(!{"kind":"forbidden"})"},
        {"pairing_approve", R"(["ws","device/quenna","editor"])", R"(!{"kind":"forbidden"})"},
        {"pairing_status", R"({"workspaceId":"workspace-f02"})", std::string(kPendingQuenna)},
        {"pairing_status", R"({"workspaceId":"."})", R"(!{"kind":"forbidden"})"},
        {"presence_list", R"({"workspaceId":"workspace-f02"})", std::string(kPresence)},
        {"presence_list", R"({"workspaceId":"no-such-workspace"})", std::string(kPresence)},
        {"presence_list", R"({"workspaceId":"m\u00fcller"})", R"(!{"kind":"forbidden"})"},
        {"activity_list", R"({"workspaceId":"workspace-f02"})", std::string(kActivity)},
        {"activity_list", R"({"workspaceId":".."})", R"(!{"kind":"forbidden"})"},
    });
    // Nothing above was kept: the approval left the device pending, and
    // nothing reached the store.
    EXPECT_EQ(ask("pairing_status", R"(["workspace-f02"])"), kPendingQuenna);
    // The bundle was rejected twice above and is still listed: reject answers but removes nothing.
    EXPECT_EQ(ask("handoff_inbox_list", R"(["workspace-f02"])"),
              fmt::format(R"({{"items":[{}],"uiState":"success"}})", kInboxItem));
    EXPECT_EQ(packet_rows(), 0);
}

TEST_F(TeamworkCommands, UnreadableRequestsGetTheReadersText) {
    // The positional form must have both elements, with null for no packet id, while the named
    // form may leave packetId out. A bare string, or null for the bundle id, fails on its type.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"bundle_id":"handoff-f02"})", "missing field `bundleId`"},
        {R"(["handoff-f02"])", "invalid length 1, expected struct HandoffAcceptReq with 2 elements"},
        {R"(["handoff-f02",null,1])", "invalid length 3, expected fewer elements in array"},
        {R"("handoff-f02")", "invalid type: string \"handoff-f02\", expected struct HandoffAcceptReq"},
        {R"({"bundleId":null})", "invalid type: null, expected a string"},
    };
    for (const auto& [req, text] : cases) {
        const std::string answer = ask("handoff_accept", req);
        // The expected text passes through dump, so it gets JSON quoting; the case with quotes
        // around handoff-f02 matches only with its inner quotes escaped.
        EXPECT_EQ(answer,
                  "!" + nlohmann::json(fmt::format("invalid args `req` for command `handoff_accept`: {}", text)).dump())
            << req;
    }
    EXPECT_EQ(ask("handoff_send_for_review", R"({"workspaceId":"w"})"),
              R"(!"invalid args `req` for command `handoff_send_for_review`: missing field `packetId`")");
    EXPECT_EQ(
        ask("presence_list", "[]"),
        R"(!"invalid args `req` for command `presence_list`: invalid length 0, expected struct PresenceListReq with 1 element")");
    EXPECT_EQ(packet_rows(), 0);
}

TEST_F(TeamworkCommands, AcceptStagesOneRowOnTheWorkspacesCurrentCheckpoint) {
    create_sample_workspace();
    // Read before accepting, because the payload must name the checkpoint that was current then,
    // and the refused Apply at the end must leave it current.
    const std::string checkpoint = runtime::load_workspace_row(*runtime_, "workspace-f02")->current_checkpoint_id;
    constexpr std::string_view kAccepted =
        R"({"bundleId":"handoff-f02","stagedReviewPacketId":"packet-f02","uiState":"needsReview"})";
    // The second round meets the row the first one staged. That row is still open, so the accept
    // answers the same and the table keeps one row. The first form leaves the packet id out; the
    // second names the bundle's own packet.
    for (const char* req : {R"({"bundleId":"handoff-f02"})", R"(["handoff-f02","packet-f02"])"}) {
        EXPECT_EQ(ask("handoff_accept", req), kAccepted) << req;
    }

    // The subquery repeats the row count beside the row, so the last column shows that two accepts
    // did not leave two rows.
    auto row = runtime_->store_database.fetch_one(
        "SELECT review_packet_id, workspace_id, source_kind, status, created_at, updated_at, schema_version, "
        "thread_id IS NULL, base_checkpoint_id IS NULL, payload_json, (SELECT count(*) FROM review_packets) "
        "FROM review_packets");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0).value(), "packet-f02");
    EXPECT_EQ(row->text(1).value(), "workspace-f02");
    EXPECT_EQ(row->text(2).value(), "handoff");
    EXPECT_EQ(row->text(3).value(), "ready_for_review");
    const std::string created = row->text(4).value();
    // An empty text would also pass the digit search below, which finds no wrong character in it,
    // hence the separate check.
    EXPECT_FALSE(created.empty());
    EXPECT_EQ(created.find_first_not_of("0123456789"), std::string::npos) << created;
    EXPECT_EQ(row->text(5).value(), created);
    EXPECT_EQ(row->integer(6).value(), 3);
    EXPECT_EQ(row->integer(7).value(), 1);
    // The base_checkpoint_id column stays NULL; the checkpoint travels inside the payload, as
    // baseCheckpointId.
    EXPECT_EQ(row->integer(8).value(), 1);
    // Compared as text, so key order and compact spacing count, and doubled braces are how fmt
    // writes one. The piece with "object(s)" uses the delimiter x because it holds a closing
    // parenthesis followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(row->text(9).value(),
              fmt::format(R"({{"baseCheckpointId":"{}","proposal":{{"kind":"patchSet","patches":[],)"
                          R"("structured_writes":[]}},"groupedChanges":[{{"id":"group_handoff_bundle",)"
                          R"("title":"Open handoff","summary":"Review accepted teammate handoff bundle before Apply",)"
                          R"("changeCount":1,"targets":["handoffs/handoff-f02"]}}],"checks":[{{)"
                          R"("name":"handoff manifest validation","status":"passed",)"
                          R"x("detail":"validated bundle handoff-f02, packet packet-f02, 1 checkpoint object(s)"}}],)x"
                          R"("conflicts":[],"approvals":[],"lastApply":null}})",
                          checkpoint));
    EXPECT_EQ(row->integer(10).value(), 1);

    // Looks for three neighbouring keys as one piece of text, which also fixes their order in the
    // summary.
    const std::string listed = ask("review_packet_list", R"({"unitOfWork":null,"status":null})");
    EXPECT_NE(listed.find(R"("packetId":"packet-f02","status":"ready_for_review","sourceKind":"handoff")"),
              std::string::npos)
        << listed;
    // The packet proposes no file change: Apply refuses and the workspace stays where it was.
    EXPECT_EQ(ask("review_packet_apply", R"({"packetId":"packet-f02","groupIds":[]})"), R"(!{"kind":"gateBlocked"})");
    EXPECT_EQ(runtime::load_workspace_row(*runtime_, "workspace-f02")->current_checkpoint_id, checkpoint);
    EXPECT_EQ(runtime_->store_database.fetch_one("SELECT status FROM review_packets")->text(0).value(),
              "ready_for_review");
}

TEST_F(TeamworkCommands, RefusedAcceptsWriteNothingAndReportTheFirstFailingStep) {
    const std::vector<Exchange> without_workspace{
        {"handoff_accept", R"({"bundleId":"handoff-f02"})", R"(!{"kind":"notFound"})"},
        // The packet id is checked before the workspace is read.
        {"handoff_accept", R"(["handoff-f02","packet-f03"])", R"(!{"kind":"gateBlocked"})"},
    };
    // Has to run before the workspace exists: the same first request succeeds once it does, and
    // the second must fail on the packet id although the workspace is missing too.
    expect_all(without_workspace);
    create_sample_workspace();
    std::vector<Exchange> refused;
    // The packet id is compared exactly: another case, a space on either side or an empty string
    // is refused. Empty is not the same as null, which accepts the bundle's own packet.
    for (const char* packet : {"packet-f03", "PACKET-F02", " packet-f02", "packet-f02 ", ""}) {
        refused.push_back(
            {"handoff_accept", fmt::format(R"(["handoff-f02","{}"])", packet), R"(!{"kind":"gateBlocked"})"});
    }
    // These bundles are blocked even with the right packet id, with the same answer handoff_open
    // gives them.
    for (const char* bundle : {"handoff-f02-missing-review", "handoff-f02-tampered"}) {
        refused.push_back(
            {"handoff_accept", fmt::format(R"(["{}","packet-f02"])", bundle), R"(!{"kind":"gateBlocked"})"});
    }
    // With null there is no packet id to be wrong, so notFound can come only from the bundle. The
    // upper-case id is well formed but names no bundle.
    for (const char* bundle : {"handoff-f03", "HANDOFF-F02"}) {
        refused.push_back({"handoff_accept", fmt::format(R"(["{}",null])", bundle), R"(!{"kind":"notFound"})"});
    }
    // The packet id is wrong here as well, yet the answer is forbidden: the form of the bundle id
    // is judged before the packet id is compared.
    for (const char* bundle : {"", ".", "handoff/f02", "handoff f02"}) {
        refused.push_back({"handoff_accept", fmt::format(R"(["{}","x/y"])", bundle), R"(!{"kind":"forbidden"})"});
    }
    expect_all(refused);
    EXPECT_EQ(packet_rows(), 0);
}

// A packet that was applied, partly applied or discarded keeps its history:
// accepting the handoff again is a conflict, never a reset to ready.
TEST_F(TeamworkCommands, AcceptOverASettledPacketIsAConflictAndKeepsTheRow) {
    create_sample_workspace();
    // Each round starts with an empty table: accept stages a row, SQL turns it into a settled one,
    // a second accept must refuse, and the row is deleted.
    for (const char* status : {"applied", "partially_applied", "discarded"}) {
        ASSERT_EQ(ask("handoff_accept", R"(["handoff-f02",null])").front(), '{');
        constexpr std::string_view kLastApply = R"({"preCheckpointId":"pre","appliedGroupIds":["g"]})";
        // 'kept' is no timestamp an accept would write, so finding it afterwards shows that the
        // row was left alone. json(?2) stores the bound text as an object; as a plain string, the
        // path lookup of preCheckpointId below would find nothing.
        ASSERT_TRUE(
            runtime_->store_database.execute("UPDATE review_packets SET status = ?1, updated_at = 'kept', "
                                             "payload_json = json_set(payload_json, '$.lastApply', json(?2))",
                                             {std::string(status), std::string(kLastApply)}));
        EXPECT_EQ(ask("handoff_accept", R"(["handoff-f02",null])"), R"(!{"kind":"conflict"})") << status;
        auto row = runtime_->store_database.fetch_one(
            "SELECT status, updated_at, json_extract(payload_json, '$.lastApply.preCheckpointId') FROM review_packets");
        EXPECT_EQ(row->text(0).value(), status);
        EXPECT_EQ(row->text(1).value(), "kept");
        EXPECT_EQ(row->text(2).value(), "pre");
        // Without this the next round's first accept would meet a settled row and get the
        // conflict.
        ASSERT_TRUE(runtime_->store_database.execute("DELETE FROM review_packets", {}));
    }
}

// The exported descriptions: every record once under its name, fields in
// declared order by their snake_case names, nullable texts as a string or
// null whose key is never marked optional, rows by reference, and "ui_state"
// last as a reference to the view state.
TEST(TeamworkRecords, TypeDescriptionsListTheFieldsAsDeclared) {
    using namespace app::teamwork;
    wire::TypeCollection collection;
    // The types cannot be deduced from arguments, hence the explicit operator() call; the comma
    // fold then describes them from left to right into the one collection.
    const auto describe_all = [&]<class... T>() { (wire::describe<T>(collection), ...); };
    describe_all.operator()<HandoffInboxListReq, HandoffInboxListResp, HandoffOpenReq, HandoffOpenResp,
                            HandoffAcceptReq, HandoffAcceptResp, HandoffRejectReq, HandoffRejectResp,
                            HandoffSendForReviewReq, HandoffSendForReviewResp, PairingBeginReq, PairingBeginResp,
                            PairingApproveReq, PairingApproveResp, PairingStatusReq, PairingStatusResp, PresenceListReq,
                            PresenceListResp, ActivityListReq, ActivityListResp>();
    std::size_t records = 0;
    for (const auto& [key, entry] : collection.entries()) {
        // Entries under other keys, and UiStateDto, are left out of the count and of the field
        // checks.
        if (!key.starts_with("tavrins_desktop_lib::ipc::")) continue;
        if (entry.name == "UiStateDto") continue;
        ++records;
        EXPECT_TRUE(entry.documentation.empty()) << key;
        ASSERT_TRUE(entry.definition) << key;
        for (const auto& f : entry.definition->fields) {
            EXPECT_FALSE(f.field.optional) << key << "." << f.name;
            EXPECT_TRUE(f.field.documentation.empty()) << key << "." << f.name;
        }
    }
    // Twenty types are described above; the other four come in by reference from their fields,
    // such as the rows of the list answers.
    EXPECT_EQ(records, 24U);

    const auto fields_of = [&](std::string_view name) {
        const wire::NamedType* entry = collection.find(wire::program_type_key(name));
        EXPECT_NE(entry, nullptr) << name;
        return entry->definition->fields;
    };
    const auto accept = fields_of("HandoffAcceptReq");
    ASSERT_EQ(accept.size(), 2U);
    EXPECT_EQ(accept[0].name, "bundle_id");
    EXPECT_EQ(accept[0].field.type.kind, wire::TypeKind::text);
    EXPECT_EQ(accept[1].name, "packet_id");
    EXPECT_EQ(accept[1].field.type.kind, wire::TypeKind::nullable);
    EXPECT_EQ(accept[1].field.type.element().kind, wire::TypeKind::text);

    const auto presence = fields_of("PresenceListResp");
    ASSERT_EQ(presence.size(), 4U);
    EXPECT_EQ(presence[0].name, "devices");
    EXPECT_EQ(presence[0].field.type.kind, wire::TypeKind::list);
    EXPECT_EQ(presence[0].field.type.element().key, wire::program_type_key("PresenceDeviceDto"));
    EXPECT_EQ(presence[3].name, "ui_state");
    EXPECT_EQ(presence[3].field.type.key, wire::program_type_key("UiStateDto"));

    const auto open = fields_of("HandoffOpenResp");
    ASSERT_EQ(open.size(), 6U);
    EXPECT_EQ(open[4].name, "checkpoint_count");
    EXPECT_EQ(open[4].field.type.kind, wire::TypeKind::unsigned_integer);
    EXPECT_EQ(open[4].field.type.width, 32);
}

}  // namespace
}  // namespace tavrins::testing
