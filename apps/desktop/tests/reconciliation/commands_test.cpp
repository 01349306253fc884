/*
 * Checks the two reconciliation commands and the gate a grid passes before it leaves as a review
 * packet or a download. Requests sent through answer() go by way of command dispatch and see the
 * sample grid, whose cells are unconfirmed, so they show the gated side. For the open side,
 * clear_grid() builds the same sample with its cells confirmed, and leave() hands it straight to
 * leave_grid_through_gate. packet_rows() then reads the store to show whether a packet was
 * written. Packet numbers are shared state in the runtime, so the order of calls within a test
 * decides the ids it expects.
 */
#include "reconciliation/commands.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "review_packet/id_sequences.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/reconciliation/ledger.hpp"
#include "workspace_fixture.hpp"

namespace tavrins::app::reconciliation {
namespace {

using testing::Outcome;

// The included file supplies the string literal, and the semicolon stands alone because an
// #include takes up its whole line.
constexpr std::string_view kGoldenGrid =
#include "golden_grid.inc"
    ;

class ReconciliationCommands : public tavrins::testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        // The two checkpoints differ so that a packet shows which one it was based on; the staging
        // test expects cp-current.
        add_workspace_row("ws1", "cp-initial", "cp-current");
        add_workspace_row("ws2", "cp-2");
    }

    // The answer as compact JSON; a rejection shows under "rejected".
    std::string answer(std::string name, std::string_view req) {
        // The request text is pasted in unparsed, so a test can also send shapes that do not fit,
        // such as [] or 7.
        const Outcome o = call(std::move(name), std::string("{\"req\":") + std::string(req) + "}");
        // Even a rejected request has to reach its command; a misspelt command name would fail
        // here.
        EXPECT_TRUE(o.dispatched);
        return o.resolved ? o.json() : "rejected " + o.json();
    }

    // One line per stored packet: id, source kind, status, stamps, schema,
    // thread and base columns, the stamp's storage type; then the payload.
    std::vector<std::pair<std::string, std::string>> packet_rows() {
        // In SQLite, joining with NULL makes the whole text NULL, hence the coalesce around the
        // two columns that may be empty. Ordering by rowid gives the rows in the order they were
        // inserted.
        auto rows = runtime_->store_database.fetch_all(
            "SELECT review_packet_id || ' ' || workspace_id || ' ' || source_kind || ' ' || status || ' ' || "
            "created_at || ' ' || updated_at || ' ' || schema_version || ' ' || coalesce(thread_id, 'NULL') || ' ' "
            "|| coalesce(base_checkpoint_id, 'NULL') || ' ' || typeof(created_at), payload_json FROM review_packets "
            "ORDER BY rowid");
        EXPECT_TRUE(rows.has_value());
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row : *rows) out.emplace_back(row.text(0).value(), row.text(1).value());
        return out;
    }

    // The sample's grid for a workspace, every cell confirmed by a person.
    struct ClearGrid {
        store::WorkspaceRecord workspace;
        // Made from the reconciled data and not from grid, so confirming or changing cells in grid
        // does not show here.
        ReconciliationGridDto dto;
        tavrins::reconciliation::LeaveGrid grid;
    };
    // Each call builds a new grid by value, so a test can spoil its copy without touching another.
    // The grid is tied to the workspace's current checkpoint, which later appears in the packet
    // payload.
    ClearGrid clear_grid(const std::string& workspace_id) {
        auto workspace = runtime::load_workspace_row(*runtime_, workspace_id);
        EXPECT_TRUE(workspace.has_value());
        const auto ledger = tavrins::reconciliation::load_reconciliation_fixture().value();
        const auto reconciled = tavrins::reconciliation::reconcile_verguetung(ledger.invoices, ledger.payments);
        tavrins::reconciliation::LeaveGrid grid =
            tavrins::reconciliation::build_reconciliation_leave_grid(workspace->current_checkpoint_id, reconciled);
        // Without this the sample counts 15 unconfirmed critical and 5 unconfirmed material cells,
        // and the gate stays shut.
        for (auto& c : grid.content.cells) c.cell.gate_status = contracts::GateStatus::Confirmed;
        return {*workspace, reconciliation_to_grid_dto(reconciled), std::move(grid)};
    }
    // Works out the report from the cells as they are at the time of the call, so changes a test
    // made to the cells count. Tests that need a report that disagrees with the cells call the
    // gate directly.
    wire::CommandResult<LeaveGridOutcomeDto> leave(const ClearGrid& g, LeaveGridTargetDto target) {
        return leave_grid_through_gate(*runtime_, g.workspace, g.dto, g.grid,
                                       tabular::leave_grid_report(g.grid.content.cells), target);
    }
};

TEST_F(ReconciliationCommands, ReconcilePaymentsAnswersTheSampleGrid) {
    const std::string first = answer("reconcile_payments", R"({"workspaceId":"ws1"})");
    EXPECT_EQ(first, kGoldenGrid);
    // An array gives the fields by position. The answer for ws2 equals the one for ws1, so the
    // sample does not depend on the workspace, which only has to exist.
    EXPECT_EQ(answer("reconcile_payments", R"(["ws2"])"), first);
    EXPECT_EQ(answer("reconcile_payments", R"({"workspaceId":"nope"})"), R"(rejected {"kind":"notFound"})");
    EXPECT_TRUE(packet_rows().empty());
}

TEST_F(ReconciliationCommands, LeaveGridOfTheSampleIsGatedForEveryTarget) {
    for (const char* target : {"reviewPacket", "csvDownload", "xlsxDownload"}) {
        // A shut gate is an ordinary answer and not a rejection: the grid and the counts come
        // back, while packet and download stay null. Doubled braces are fmt's way of writing a
        // single one.
        EXPECT_EQ(answer("reconciliation_leave_grid", fmt::format(R"({{"workspaceId":"ws1","target":"{}"}})", target)),
                  fmt::format(R"({{"target":"{}","grid":{},"report":{{"unconfirmedCritical":15,)"
                              R"("unconfirmedIncludedMaterial":5,"staleOrError":0,"sourceMismatch":0,"clear":false}},)"
                              R"("gateClear":false,"stagedPacketId":null,"download":null,"localOnly":true,)"
                              R"("canonicalWriteAttempted":false,"applyTokenMinted":false,"uiState":"needsReview"}})",
                              target, kGoldenGrid));
    }
    // A target may also be written as an object with its name as key and null as value. 24
    // characters reach just past the comma after "csvDownload"; the longer xlsxDownload below
    // needs 25.
    EXPECT_EQ(
        answer("reconciliation_leave_grid", R"({"workspaceId":"ws1","target":{"csvDownload":null}})").substr(0, 24),
        R"({"target":"csvDownload",)");
    EXPECT_EQ(answer("reconciliation_leave_grid", R"(["ws2","xlsxDownload"])").substr(0, 25),
              R"({"target":"xlsxDownload",)");
    EXPECT_EQ(answer("reconciliation_leave_grid", R"({"workspaceId":"nope","target":"reviewPacket"})"),
              R"(rejected {"kind":"notFound"})");
    EXPECT_TRUE(packet_rows().empty());
}

TEST_F(ReconciliationCommands, RequestsThatCannotBeRead) {
    // These rejections are plain JSON strings, which is why the expected text has quotes where
    // others have a kind object.
    const auto refused = [](std::string_view command, std::string_view message) {
        return fmt::format(R"(rejected "invalid args `req` for command `{}`: {}")", command, message);
    };
    struct Case {
        const char* command;
        const char* req;
        std::string expected;
    };
    // The wording is compared in full. An object lacking a field is told the field's name, an
    // array of the wrong length only its length, and target names are matched by exact case.
    const Case cases[] = {
        {"reconciliation_leave_grid", R"({"workspaceId":"ws1"})",
         refused("reconciliation_leave_grid", "missing field `target`")},
        {"reconciliation_leave_grid", R"(["ws1"])",
         refused("reconciliation_leave_grid",
                 "invalid length 1, expected struct ReconciliationLeaveGridReq with 2 elements")},
        {"reconciliation_leave_grid", R"(["ws1","csvDownload",1])",
         refused("reconciliation_leave_grid", "invalid length 3, expected fewer elements in array")},
        {"reconciliation_leave_grid", R"({"workspaceId":"ws1","target":"CsvDownload"})",
         refused("reconciliation_leave_grid",
                 "unknown variant `CsvDownload`, expected one of `reviewPacket`, `csvDownload`, `xlsxDownload`")},
        {"reconciliation_leave_grid", R"({"workspaceId":null,"target":"csvDownload"})",
         refused("reconciliation_leave_grid", "invalid type: null, expected a string")},
        {"reconcile_payments", R"([])",
         refused("reconcile_payments", "invalid length 0, expected struct ReconcilePaymentsReq with 1 element")},
        {"reconcile_payments", R"(7)",
         refused("reconcile_payments", "invalid type: integer `7`, expected struct ReconcilePaymentsReq")},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(c.command, c.req), c.expected) << c.req;
    // Unknown keys are ignored, unlike surplus array elements, which are refused above.
    EXPECT_EQ(answer("reconcile_payments", R"({"workspaceId":"ws1","extra":[1]})"), kGoldenGrid);
}

TEST_F(ReconciliationCommands, ClearGridStagesOnePlainPacketEachTime) {
    const ClearGrid g = clear_grid("ws1");
    const auto first = leave(g, LeaveGridTargetDto::ReviewPacket);
    ASSERT_TRUE(first.has_value()) << first.error().debug_form();
    const auto second = leave(clear_grid("ws2"), LeaveGridTargetDto::ReviewPacket);
    ASSERT_TRUE(second.has_value());
    const std::string hash = platform::fnv1a64_hex("ws1");
    ASSERT_TRUE(first->staged_packet_id.has_value());
    // An id is built as packet-t07c-, the hash of the workspace id, a time stamp and a running
    // number.
    EXPECT_TRUE(first->staged_packet_id->starts_with("packet-t07c-" + hash + "-"));
    EXPECT_TRUE(first->staged_packet_id->ends_with("-1"));
    // The second packet belongs to ws2 and still gets number 2, so the numbers run across
    // workspaces.
    EXPECT_TRUE(second->staged_packet_id->ends_with("-2"));
    EXPECT_TRUE(first->gate_clear && first->report.clear && !first->download);
    // A staged packet still waits for a person, so the state is needsReview even though the gate
    // is clear; downloads end in success.
    EXPECT_EQ(first->ui_state, wire::UiStateDto::NeedsReview);

    const auto rows = packet_rows();
    ASSERT_EQ(rows.size(), 2U);
    const std::string& columns = rows[0].first;
    // Cuts out the stamp: 12 characters of "packet-t07c-", 16 hash digits and a dash make 29, and
    // the 31 adds the final "-1". This holds only while the number has one digit.
    const std::string stamp = first->staged_packet_id->substr(29, first->staged_packet_id->size() - 31);
    EXPECT_TRUE(columns.starts_with(*first->staged_packet_id + " ws1 tabular_grid ready_for_review ")) << columns;
    // The base checkpoint column is NULL; the checkpoint is found in the payload instead. The last
    // word shows that created_at is stored as text.
    EXPECT_TRUE(columns.ends_with(" 3 NULL NULL text")) << columns;
    // 17 is the length of "ready_for_review " with its space, so parts begins at created_at.
    const auto parts = columns.substr(columns.find("ready_for_review ") + 17);
    const std::string created = parts.substr(0, parts.find(' '));
    EXPECT_EQ(parts.substr(created.size() + 1, created.size()), created);  // updated_at
    EXPECT_EQ(created.find_first_not_of("0123456789"), std::string::npos);
    // The stamp in the id may be earlier than the row's creation time, but not later.
    EXPECT_GE(std::stoll(created), std::stoll(stamp));

    // ordered_json keeps the keys as stored, so the dump() comparisons below also check key order;
    // plain json would sort them.
    const auto payload = nlohmann::ordered_json::parse(rows[0].second);
    EXPECT_EQ(rows[0].second.find('\n'), std::string::npos);
    EXPECT_EQ(payload["baseCheckpointId"], "cp-current");
    EXPECT_EQ(payload["proposal"]["kind"], "tabularGrid");
    EXPECT_EQ(payload["proposal"]["grid"], "grid-reconciliation-leave");
    EXPECT_EQ(payload["proposal"]["base_checkpoint"], "cp-current");
    // Unlike the report in the command's answer, the stored one has no "clear" key.
    EXPECT_EQ(payload["proposal"]["gate_report"].dump(),
              R"({"unconfirmedCritical":0,"unconfirmedIncludedMaterial":0,"staleOrError":0,"sourceMismatch":0})");
    const auto& changes = payload["proposal"]["changes"];
    ASSERT_EQ(changes.size(), 20U);
    EXPECT_EQ(changes[0]["group"], "group-verfahren-1-row-1-geschaeftszeichen");
    EXPECT_EQ(changes[0]["sourceHash"], "sha256:42d5e016803c7be5");
    EXPECT_EQ(changes[0]["surenessPermille"], 1000);
    EXPECT_EQ(changes[2]["value"].dump(), R"({"currency":{"amountMinor":"100000","currencyCode":"EUR"}})");
    // A change without a value leaves the key out, whereas lastApply below has to be present and
    // null.
    EXPECT_FALSE(changes[15].contains("value"));
    EXPECT_EQ(payload["groupedChanges"].dump(),
              R"([{"id":"group-t07c-reconciliation-leave-grid","title":"Reconciliation leave-grid review",)"
              R"("summary":"Review gated reconciliation grid output before it leaves the grid","changeCount":20,)"
              R"("targets":["artifact:t07c-reconciliation-leave-grid"]}])");
    EXPECT_EQ(
        payload["checks"].dump(),
        R"([{"name":"reconciliation leave-grid gate","status":"passed","detail":"tabular leave-grid report is clear"}])");
    EXPECT_EQ(payload["conflicts"].dump() + payload["approvals"].dump(), "[][]");
    // contains() comes first because reading a missing key from a const json object with [] is
    // undefined behavior.
    EXPECT_TRUE(payload.contains("lastApply") && payload["lastApply"].is_null());

    const std::string listed = answer("review_packet_list", R"({"unitOfWork":"ws1"})");
    EXPECT_NE(listed.find(*first->staged_packet_id), std::string::npos) << listed;
    EXPECT_NE(listed.find("Tabular packet Apply is not implemented"), std::string::npos) << listed;
}

TEST_F(ReconciliationCommands, PacketRefusalsWriteNothingAndUseTheirNumber) {
    struct Case {
        const char* name;
        std::function<void(ClearGrid&)> change;
        std::string error;
        // Tells whether the case fails after a packet number was drawn; such a number is lost and
        // not handed out again.
        bool took_number;
    };
    // The first four cases are stopped by the preconditions, before a number is drawn. The last
    // two get further: one fails on the empty change group, the other on the insert for a
    // workspace id that SetUp never added.
    const Case cases[] = {
        {"a cell cites an unknown id", [](auto& g) { g.grid.content.cells[5].cell.citations = {"C-NONE"}; },
         R"({"kind":"gateBlocked"})", false},
        {"a cell cites nothing", [](auto& g) { g.grid.content.cells[0].cell.citations.clear(); },
         R"({"kind":"gateBlocked"})", false},
        {"incomplete citation", [](auto& g) { g.grid.content.evidence[2].char_end = 0; }, R"({"kind":"gateBlocked"})",
         false},
        {"a moved source", [](auto& g) { g.grid.content.cells[4].source_hash_current = false; },
         R"({"kind":"gateBlocked"})", false},
        {"a grid without cells makes an empty change group", [](auto& g) { g.grid.content.cells.clear(); },
         R"({"kind":"gateBlocked"})", true},
        {"insert fails", [](auto& g) { g.workspace.workspace_id = "ghost"; }, "store error", true},
    };
    std::uint64_t expected_next = 1;
    for (const Case& c : cases) {
        ClearGrid g = clear_grid("ws1");
        c.change(g);
        // A moved source leaves the report unclear: handed a clear one, the
        // preconditions refuse it themselves.
        const auto out =
            leave_grid_through_gate(*runtime_, g.workspace, g.dto, g.grid, {}, LeaveGridTargetDto::ReviewPacket);
        ASSERT_FALSE(out.has_value()) << c.name;
        // Looks for a part of the text only, since a store error may carry more detail than the
        // words expected here.
        EXPECT_NE(wire::to_compact_json(wire::to_value(out.error())).find(c.error), std::string::npos)
            << c.name << " " << out.error().debug_form();
        if (c.took_number) ++expected_next;
        // There may be no sequences yet when nothing has drawn a number; 1 stands in for that, as
        // the first number to be given out.
        const auto next = runtime_->packet_id_sequences.with([](const auto& sequences) {
            return sequences ? sequences->upcoming(review_packet::PacketSequence::LeaveGrid) : 1;
        });
        EXPECT_EQ(next.value(), expected_next) << c.name;
        EXPECT_TRUE(packet_rows().empty()) << c.name;
    }
    const auto staged = leave(clear_grid("ws1"), LeaveGridTargetDto::ReviewPacket);
    ASSERT_TRUE(staged.has_value());
    // Four cases leave the next number at 1, the empty grid moves it to 2 and the failed insert to
    // 3, so this packet ends in "-3".
    EXPECT_TRUE(staged->staged_packet_id->ends_with(fmt::format("-{}", expected_next)));
}

// Decodes with the system's base64 tool, so the result does not rest on the project's own code. If
// the tool cannot be started, the text returned is empty.
std::string base64_decoded(const std::string& text, const tavrins::testing::TempDir& dir) {
    const auto file = dir.path() / "download.b64";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the process reads it.
    std::ofstream(file, std::ios::binary) << text;
    auto run = platform::run_process({"base64", "-d", file.string()}, platform::current_environment());
    EXPECT_TRUE(run.has_value() && run->exit_code == 0);
    return run ? run->stdout_bytes : std::string();
}

TEST_F(ReconciliationCommands, ClearGridDownloads) {
    const ClearGrid g = clear_grid("ws1");
    const auto exported = tabular::build_tabular_export(g.grid.content).value();

    const auto csv = leave(g, LeaveGridTargetDto::CsvDownload);
    ASSERT_TRUE(csv.has_value());
    ASSERT_TRUE(csv->download.has_value());
    EXPECT_EQ(csv->download->filename, "reconciliation-leave-grid.csv");
    EXPECT_EQ(csv->download->content_type, "text/csv; charset=utf-8");
    EXPECT_EQ(csv->download->format, "csv");
    // The download has to carry the same bytes that build_tabular_export yields for this grid.
    EXPECT_EQ(base64_decoded(csv->download->bytes_base64, dir_), exported.csv);
    EXPECT_TRUE(csv->gate_clear && csv->report.clear && !csv->staged_packet_id);
    EXPECT_TRUE(csv->local_only && !csv->canonical_write_attempted && !csv->apply_token_minted);
    EXPECT_EQ(csv->ui_state, wire::UiStateDto::Success);

    const auto xlsx = leave(g, LeaveGridTargetDto::XlsxDownload);
    ASSERT_TRUE(xlsx.has_value());
    // This download is JSON describing a table and not a workbook, as its name and content type
    // say.
    EXPECT_EQ(xlsx->download->filename, "reconciliation-leave-grid.xlsx-compatible.json");
    EXPECT_EQ(xlsx->download->content_type, "application/json");
    EXPECT_EQ(xlsx->download->format, "xlsx-compatible-tabular-export-v1");
    const auto sheet = nlohmann::json::parse(base64_decoded(xlsx->download->bytes_base64, dir_));
    EXPECT_EQ(sheet["format"], "xlsx-compatible-tabular-export-v1");
    ASSERT_EQ(sheet["rows"].size(), 20U);
    // Amounts are written out for reading here, while the packet carries minor units: 100000 there
    // corresponds to 1000.00 EUR.
    EXPECT_EQ(sheet["rows"][2][2], "1000.00 EUR");
    EXPECT_EQ(sheet["rows"][0][4], "AG Muenchen 123 F 4567/25");

    ClearGrid refused = clear_grid("ws1");
    // The cells stay confirmed, so the report handed over is still clear; the refusal comes from
    // the policy state alone.
    refused.grid.content.policy.state = 3;
    const auto blocked = leave(refused, LeaveGridTargetDto::CsvDownload);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(wire::to_compact_json(wire::to_value(blocked.error())), R"({"kind":"gateBlocked"})");
    // Neither the two downloads nor the refusal left a packet behind.
    EXPECT_TRUE(packet_rows().empty());
}

}  // namespace
}  // namespace tavrins::app::reconciliation
