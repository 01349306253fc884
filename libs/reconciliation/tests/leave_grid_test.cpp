/*
 * Follows the sample ledger from reconciliation through the leave grid to a review packet and
 * compares the results with literal values. sample_grid builds a new grid on each call, so a test
 * may edit its own without touching the others. The grid tests cover cells, citations, sources and
 * edge inputs; the packet tests turn cells into changes, run the precondition check and then draft
 * the packet. The expected listings spell out order, so a change to the fixture or to row, column
 * or citation order shows up here.
 */
#include "tavrins/reconciliation/leave_grid.hpp"

#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tavrins/reconciliation/leave_grid_checks.hpp"
#include "tavrins/reconciliation/ledger.hpp"
#include "tavrins/reconciliation/packet.hpp"

namespace tavrins::reconciliation {
namespace {

using contracts::GateStatus;
using contracts::TabularCriticality;

LeaveGrid sample_grid() {
    const auto ledger = load_reconciliation_fixture().value();
    return build_reconciliation_leave_grid("checkpoint-7", reconcile_verguetung(ledger.invoices, ledger.payments));
}

// Names the held alternative as well as its content, so a date stored as text would not compare
// equal. For money just the minor amount is printed, so the cell listing says nothing about the
// currency.
std::string value_text(const std::optional<contracts::CellValue>& value) {
    if (!value) return "none";
    if (const auto* d = std::get_if<contracts::CellDate>(&*value)) return "date " + d->date;
    if (const auto* e = std::get_if<contracts::CellEnum>(&*value)) return "enum " + e->option;
    if (const auto* t = std::get_if<contracts::CellText>(&*value)) return "text " + t->text;
    if (const auto* m = std::get_if<Money>(&*value)) return "money " + std::to_string(m->amount_minor);
    return "other";
}

TEST(ReconciliationLeaveGrid, SampleCells) {
    const LeaveGrid grid = sample_grid();
    EXPECT_EQ(grid.grid_id, "grid-reconciliation-leave");
    EXPECT_EQ(grid.base_checkpoint, "checkpoint-7");
    EXPECT_EQ(grid.content.policy.policy_id, "policy:t07c-reconciliation-leave-grid");
    EXPECT_EQ(grid.content.policy.state, 4);
    ASSERT_EQ(grid.content.cells.size(), 20U);

    // row id, column, citation, value, gate status, row order, column order.
    std::string seen;
    int critical = 0;
    for (const auto& c : grid.content.cells) {
        // Row ids number the group and the row within it, while row_order runs on across groups:
        // the second row of the third group is verfahren-3-row-2 with row order 5. at(0) throws on
        // a cell without citations instead of reading past the end.
        seen += fmt::format("{} {} {} {} {} {}.{}\n", c.cell.row_id, c.cell.column_id, c.cell.citations.at(0),
                            value_text(c.cell.value), contracts::gate_status_word(c.cell.gate_status), c.row_order,
                            c.column_order);
        critical += c.criticality == TabularCriticality::Critical ? 1 : 0;
        EXPECT_EQ(c.cell.citations.size(), 1U);
        EXPECT_EQ(c.cell.extractor, "local-fixture:reconciliation");
        EXPECT_EQ(c.cell.run_id, "run-t07c-reconciliation-fixture");
        EXPECT_EQ(c.cell.sureness, 1.0F);
        EXPECT_EQ(c.cell.run_state, contracts::TabularRunState::Done);
        EXPECT_TRUE(c.included && c.source_hash_current && !c.stamp);
        // Compares two booleans, so it fails both when another column is Material and when
        // geschaeftszeichen is not. The other three columns of the five rows make up the 15
        // critical cells.
        EXPECT_EQ(c.criticality == TabularCriticality::Material, c.cell.column_id == "geschaeftszeichen");
    }
    EXPECT_EQ(critical, 15);
    // The zahlungseingang column shows the three match outcomes. A match gives the payment's date
    // and cites the payment, an open invoice gives the option offen and cites the invoice, and an
    // ambiguous one has no value, cites the invoice and starts as gap instead of pending.
    EXPECT_EQ(seen,
              "verfahren-1-row-1 geschaeftszeichen C-INV-1 text AG Muenchen 123 F 4567/25 pending 1.1\n"
              "verfahren-1-row-1 rechnungsdatum C-INV-1 date 2026-02-01 pending 1.2\n"
              "verfahren-1-row-1 betrag C-INV-1 money 100000 pending 1.3\n"
              "verfahren-1-row-1 zahlungseingang C-PAY-1 date 2026-02-20 pending 1.4\n"
              "verfahren-1-row-2 geschaeftszeichen C-INV-2 text AG Muenchen 123 F 4567/25 pending 2.1\n"
              "verfahren-1-row-2 rechnungsdatum C-INV-2 date 2026-03-01 pending 2.2\n"
              "verfahren-1-row-2 betrag C-INV-2 money 50000 pending 2.3\n"
              "verfahren-1-row-2 zahlungseingang C-INV-2 enum offen pending 2.4\n"
              "verfahren-2-row-1 geschaeftszeichen C-INV-3 text AG Muenchen 123 F 8899/25 pending 3.1\n"
              "verfahren-2-row-1 rechnungsdatum C-INV-3 date 2026-02-15 pending 3.2\n"
              "verfahren-2-row-1 betrag C-INV-3 money 100000 pending 3.3\n"
              "verfahren-2-row-1 zahlungseingang C-PAY-2 date 2026-03-05 pending 3.4\n"
              "verfahren-3-row-1 geschaeftszeichen C-INV-4 text AG Koeln 310 F 1/26 pending 4.1\n"
              "verfahren-3-row-1 rechnungsdatum C-INV-4 date 2026-04-01 pending 4.2\n"
              "verfahren-3-row-1 betrag C-INV-4 money 75000 pending 4.3\n"
              "verfahren-3-row-1 zahlungseingang C-INV-4 none gap 4.4\n"
              "verfahren-3-row-2 geschaeftszeichen C-INV-5 text AG Koeln 310 F 1/26 pending 5.1\n"
              "verfahren-3-row-2 rechnungsdatum C-INV-5 date 2026-04-02 pending 5.2\n"
              "verfahren-3-row-2 betrag C-INV-5 money 75000 pending 5.3\n"
              "verfahren-3-row-2 zahlungseingang C-INV-5 none gap 5.4\n");
    // 15 and 5 add up to the 20 cells, so the two gap cells are counted along with the pending
    // ones.
    EXPECT_EQ(tabular::leave_grid_report(grid.content.cells), (contracts::LeaveGridReport{15, 5, 0, 0}));
}

TEST(ReconciliationLeaveGrid, SampleCitationsAndSources) {
    const LeaveGrid grid = sample_grid();
    std::string citations;
    for (const auto& c : grid.content.evidence) {
        citations += fmt::format("{} {} {} \"{}\" {}..{} {}\n", c.citation_id, c.vault_doc_id, c.locator,
                                 c.verbatim_quote, c.char_start, c.char_end, c.page || c.segment ? "paged" : "-");
    }
    // Five invoices come first, then the two matched payments. Unmatched and ambiguous payments
    // are absent, and a citation shared by several cells is listed once. An invoice quotes its
    // file reference; a payment quotes "Zahlungseingang " plus the date, 16 + 10 = 26 characters.
    EXPECT_EQ(
        citations,
        "C-INV-1 vault-doc-reconciliation-fixture rechnung://C-INV-1 \"AG Muenchen 123 F 4567/25\" 0..25 -\n"
        "C-INV-2 vault-doc-reconciliation-fixture rechnung://C-INV-2 \"AG Muenchen 123 F 4567/25\" 0..25 -\n"
        "C-INV-3 vault-doc-reconciliation-fixture rechnung://C-INV-3 \"AG Muenchen 123 F 8899/25\" 0..25 -\n"
        "C-INV-4 vault-doc-reconciliation-fixture rechnung://C-INV-4 \"AG Koeln 310 F 1/26\" 0..19 -\n"
        "C-INV-5 vault-doc-reconciliation-fixture rechnung://C-INV-5 \"AG Koeln 310 F 1/26\" 0..19 -\n"
        "C-PAY-1 vault-doc-reconciliation-fixture kontoumsatz://C-PAY-1 \"Zahlungseingang 2026-02-20\" 0..26 -\n"
        "C-PAY-2 vault-doc-reconciliation-fixture kontoumsatz://C-PAY-2 \"Zahlungseingang 2026-03-05\" 0..26 -\n");
    // Fatal, because the loop indexes the sources up to 6. Source i must describe the same
    // citation as evidence i.
    ASSERT_EQ(grid.content.sources.size(), 7U);
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& s = grid.content.sources[i];
        EXPECT_EQ(s.citation, grid.content.evidence[i].citation_id);
        EXPECT_EQ(s.status, tabular::TabularExportSource::Admitted);
        EXPECT_EQ(s.policy_id, "policy:t07c-reconciliation-leave-grid");
        EXPECT_EQ(s.byte_length, 7U);
        EXPECT_EQ(s.state, 4);
    }
    EXPECT_EQ(grid.content.sources[0].content_hash, "fixture:a8707e9fa1340d62");
}

TEST(ReconciliationLeaveGrid, EdgeGrids) {
    const LeaveGrid empty = build_reconciliation_leave_grid("cp", Reconciliation{});
    EXPECT_TRUE(empty.content.cells.empty() && empty.content.evidence.empty() && empty.content.sources.empty());
    EXPECT_EQ(empty.grid_id, "grid-reconciliation-leave");
    EXPECT_EQ(empty.content.policy.state, 4);

    // Two invoices sharing a citation id: the first one's file reference wins.
    const std::vector<ReconciliationInvoice> invoices = {
        {"A", "", "d", {1, "EUR"}, {"C", "first"}},
        {"A", "Stra\u00dfe", "d", {2, "EUR"}, {"C", "second"}},
        {"B", "Stra\u00dfe", "d", {3, "EUR"}, {"D", "third"}},
    };
    // Citation ids C, C and D leave two evidence entries, and the first C wins although its file
    // reference is empty. Straße has six characters but takes seven bytes in UTF-8, so a byte
    // count would give 7.
    const LeaveGrid grid = build_reconciliation_leave_grid("cp", reconcile_verguetung(invoices, {}));
    ASSERT_EQ(grid.content.evidence.size(), 2U);
    EXPECT_EQ(grid.content.evidence[0].locator, "first");
    EXPECT_EQ(grid.content.evidence[0].verbatim_quote, "");
    EXPECT_EQ(grid.content.evidence[0].char_end, 1U);  // an empty quote still spans one character
    EXPECT_EQ(grid.content.evidence[1].char_end, 6U);  // characters, not bytes
}

// The value is held within 0 to 1 and scaled by 1000, so -0.5 gives 0 and both 7 and infinity give
// 1000. NaN cannot be placed in that range and counts as no value, the same as an absent sureness.
TEST(ReconciliationPacket, SurenessPermille) {
    struct Case {
        std::optional<float> sureness;
        std::optional<std::uint16_t> permille;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {1.0F, 1000},
        {0.25F, 250},
        {0.0625F, 63},  // 62.5 rounds away from zero
        {-0.5F, 0},
        {7.0F, 1000},
        {std::numeric_limits<float>::infinity(), 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sureness_permille(c.sureness), c.permille) << (c.sureness ? *c.sureness : -1.0F);
    }
}

TEST(ReconciliationPacket, ChangesOfTheSample) {
    LeaveGrid grid = sample_grid();
    const auto changes = tabular_changes_from_cells(grid);
    ASSERT_TRUE(changes.has_value());
    ASSERT_EQ(changes->size(), 20U);
    const auto& first = changes->front();
    // Group id and verdict reference are both built from row id and column id. The reference is
    // present although the cell is still pending, so it does not show that a verdict was given.
    EXPECT_EQ(first.group_id, "group-verfahren-1-row-1-geschaeftszeichen");
    EXPECT_EQ(first.source_hash, "sha256:42d5e016803c7be5");
    EXPECT_EQ(first.sureness_permille, 1000);
    EXPECT_EQ(first.verdict_ref, "verdict:verfahren-1-row-1:geschaeftszeichen");
    EXPECT_EQ(first.evidence, (std::vector<contracts::EvidencePair>{{"C-INV-1", "rechnung://C-INV-1"}}));
    EXPECT_EQ(first.citations, (std::vector<contracts::TabularCitation>{grid.content.evidence[0]}));
    // Index 15 is the fourth row's fourth column, 3 * 4 + 3. A gap is passed on as a change
    // without a value, not dropped.
    EXPECT_EQ((*changes)[15].gate_status, GateStatus::Gap);
    EXPECT_EQ((*changes)[15].value, std::nullopt);

    // C-PAY-1 is in the evidence and C-NONE is not. One id that cannot be resolved fails the whole
    // conversion, and the error names the cell, not the id. An empty citation list, tried next,
    // gives the same error.
    grid.content.cells[3].cell.citations = {"C-PAY-1", "C-NONE"};
    EXPECT_EQ(tabular_changes_from_cells(grid).error(), (UncitedCell{"verfahren-1-row-1", "zahlungseingang"}));
    grid.content.cells[3].cell.citations.clear();
    EXPECT_EQ(tabular_changes_from_cells(grid).error(), (UncitedCell{"verfahren-1-row-1", "zahlungseingang"}));
}

TEST(ReconciliationPacket, ConfirmedGridMakesAPacket) {
    LeaveGrid grid = sample_grid();
    // The changes take their gate status from the cells, so it has to be set before the
    // conversion; a change left pending would be refused for its missing checkoff.
    for (auto& c : grid.content.cells) c.cell.gate_status = GateStatus::Confirmed;
    auto changes = tabular_changes_from_cells(grid).value();
    contracts::TabularGridProposal proposal{grid.grid_id, grid.base_checkpoint, {}, std::move(changes)};
    ASSERT_TRUE(check_tabular_leave_grid_preconditions(proposal).has_value());

    const auto packet = contracts::new_review_packet(leave_grid_packet_draft(grid, proposal, "ws1", 1700000000123, 2));
    ASSERT_TRUE(packet.has_value());
    EXPECT_TRUE(packet->id.starts_with("packet-t07c-"));
    EXPECT_TRUE(packet->id.ends_with("-1700000000123-2"));
    // The prefix packet-t07c- is 12 characters long. The 16 after it must equal what follows the
    // first 11 characters of audit_ref, whose length is 11 + 16 = 27, so both carry the same
    // middle part.
    EXPECT_EQ(packet->id.substr(12, 16), packet->audit_ref.substr(11));
    EXPECT_EQ(packet->audit_ref.size(), 27U);
    EXPECT_EQ(packet->base_checkpoint_id, "checkpoint-7");
    EXPECT_EQ(packet->created_at_ms, 1700000000123U);
    EXPECT_EQ(packet->origin, (contracts::PacketOrigin{contracts::TabularGridOrigin{"grid-reconciliation-leave"}}));
    ASSERT_EQ(packet->change_items.size(), 1U);
    EXPECT_EQ(packet->change_items[0].change_count, 20U);
    EXPECT_EQ(packet->change_items[0].targets,
              (std::vector<contracts::ChangeTarget>{contracts::ArtifactTarget{"t07c-reconciliation-leave-grid"}}));
    EXPECT_EQ(packet->checks, (std::vector<contracts::ReviewCheck>{{"reconciliation leave-grid gate",
                                                                    "tabular leave-grid report is clear",
                                                                    contracts::CheckStatus::Passed}}));
    EXPECT_EQ(packet->proposal, (contracts::Proposal{proposal}));
    // The last two arguments are equal in both calls, so the first one alone must make the ids
    // differ.
    EXPECT_NE(leave_grid_packet_id("ws1", 1, 1), leave_grid_packet_id("ws2", 1, 1));
}

}  // namespace
}  // namespace tavrins::reconciliation
