/*
 * Checks how invoices are paired with payments, on small lists and then on the sample ledger.
 * outline turns a result into one line of text, so a case can state rows, outcomes and leftover
 * payments together. An invoice and a payment fit when Verfahren, amount and currency are equal; a
 * pairing that is not one to one becomes a gap, not a guess. The flags on the result are checked
 * in each small case as well.
 */
#include "tavrins/reconciliation/matching.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrins/reconciliation/ledger.hpp"

namespace tavrins::reconciliation {
namespace {

// File reference and date are the same for all invoices made here, so the cases turn on Verfahren,
// amount and currency. The citation is read twice in the braces and is therefore not moved.
ReconciliationInvoice invoice(std::string verfahren, std::int64_t amount, std::string citation,
                              std::string currency = "EUR") {
    return {std::move(verfahren), "AZ 1", "2026-01-01", {amount, std::move(currency)}, {citation, "r://" + citation}};
}

ReconciliationPayment payment(std::optional<std::string> verfahren, std::int64_t amount, std::string citation,
                              std::string currency = "EUR") {
    return {std::move(verfahren), "2026-02-01", {amount, std::move(currency)}, {citation, "k://" + citation}};
}

// "A:C-INV-1=open" for each row, group by group; then "| " and the unmatched
// payments' citations.
std::string outline(const Reconciliation& r) {
    std::string out;
    for (const auto& group : r.verfahren) {
        for (const auto& row : group.rows) {
            out += group.verfahren_id + ":" + row.betrag.provenance.citation + "=";
            // Whatever is neither a match nor open prints as gap; a further alternative would need
            // its own branch here.
            if (const auto* m = std::get_if<MatchProposed>(&row.zahlungseingang))
                out += m->provenance.citation;
            else if (std::holds_alternative<OpenProposed>(row.zahlungseingang))
                out += "open";
            else
                out += "gap";
            out += " ";
        }
    }
    // A payment tied up in a gap is in neither half: two invoices and one payment of 5 give
    // "A:I1=gap A:I2=gap |", with P1 not listed as unmatched.
    out += "|";
    for (const auto& p : r.unmatched_payments) out += " " + p.provenance.citation;
    return out;
}

TEST(ReconciliationMatching, Cases) {
    struct Case {
        const char* name;
        std::vector<ReconciliationInvoice> invoices;
        std::vector<ReconciliationPayment> payments;
        const char* expected;
    };
    // Two invoices of equal amount stay open while no payment fits and become gaps once one does.
    // Currency is compared exactly, so eur does not pay EUR. Groups follow their first invoice, so
    // the order A, B, A gives both A rows before B.
    const Case cases[] = {
        {"both lists empty", {}, {}, "|"},
        {"no invoices", {}, {payment("A", 5, "P1"), payment(std::nullopt, 5, "P2")}, "| P1 P2"},
        {"no payments", {invoice("A", 5, "I1"), invoice("B", 5, "I2")}, {}, "A:I1=open B:I2=open |"},
        {"one match", {invoice("A", 5, "I1")}, {payment("A", 5, "P1")}, "A:I1=P1 |"},
        {"interleaved groups keep first-seen order",
         {invoice("A", 1, "I1"), invoice("B", 2, "I2"), invoice("A", 3, "I3")},
         {},
         "A:I1=open A:I3=open B:I2=open |"},
        {"no Verfahren is never a candidate",
         {invoice("A", 5, "I1")},
         {payment(std::nullopt, 5, "P1")},
         "A:I1=open | P1"},
        {"same amount in two Verfahren",
         {invoice("A", 5, "I1"), invoice("B", 5, "I2")},
         {payment("B", 5, "P2"), payment("A", 5, "P1")},
         "A:I1=P1 B:I2=P2 |"},
        {"two invoices one payment",
         {invoice("A", 5, "I1"), invoice("A", 5, "I2")},
         {payment("A", 5, "P1")},
         "A:I1=gap A:I2=gap |"},
        {"two invoices no payment",
         {invoice("A", 5, "I1"), invoice("A", 5, "I2")},
         {payment("A", 6, "P1")},
         "A:I1=open A:I2=open | P1"},
        {"one invoice two payments",
         {invoice("A", 5, "I1")},
         {payment("A", 5, "P1"), payment("A", 5, "P2")},
         "A:I1=gap |"},
        {"currency differs in case only", {invoice("A", 5, "I1")}, {payment("A", 5, "P1", "eur")}, "A:I1=open | P1"},
        {"payment of a Verfahren without invoices", {invoice("A", 5, "I1")}, {payment("Z", 5, "P1")}, "A:I1=open | P1"},
        {"zero and negative amounts are ordinary",
         {invoice("A", 0, "I1"), invoice("A", -7, "I2")},
         {payment("A", -7, "P1"), payment("A", 0, "P2")},
         "A:I1=P2 A:I2=P1 |"},
    };
    for (const Case& c : cases) {
        const Reconciliation r = reconcile_verguetung(c.invoices, c.payments);
        EXPECT_EQ(outline(r), c.expected) << c.name;
        // Checked for matches too: a one-to-one pairing is still a proposal, and auto_confirmed
        // stays false.
        EXPECT_TRUE(r.read_only && !r.system_of_record && !r.auto_confirmed) << c.name;
    }
}

TEST(ReconciliationMatching, SampleLedger) {
    const auto ledger = load_reconciliation_fixture();
    ASSERT_TRUE(ledger.has_value());
    const Reconciliation r = reconcile_verguetung(ledger->invoices, ledger->payments);
    // korvat-1 and korvat-2 both have an invoice over 100000, and the Verfahren keeps their
    // payments apart. The two pellin-1 invoices are both over 75000, hence the gaps. C-PAY-3
    // appears in neither half, like P1 in the case of two invoices and one payment.
    EXPECT_EQ(outline(r),
              "verfahren-korvat-1:C-INV-1=C-PAY-1 verfahren-korvat-1:C-INV-2=open verfahren-korvat-2:C-INV-3=C-PAY-2 "
              "verfahren-pellin-1:C-INV-4=gap verfahren-pellin-1:C-INV-5=gap | C-PAY-4 C-PAY-5");
    const auto& first = r.verfahren[0].rows[0];
    EXPECT_EQ(first.zahlungseingang, (ReconciliationMatchOutcome{MatchProposed{
                                         "2026-02-20", {100000, "EUR"}, {"C-PAY-1", "kontoumsatz://C-PAY-1"}}}));
    EXPECT_EQ(first.geschaeftszeichen, (ReconciliationCell{contracts::CellText{"AG Muenchen 123 F 4567/25"},
                                                           {"C-INV-1", "rechnung://C-INV-1"},
                                                           contracts::TabularCriticality::Material}));
    EXPECT_EQ(first.rechnungsdatum.criticality, contracts::TabularCriticality::Critical);
    EXPECT_EQ(first.betrag.value, (ReconciliationCellValue{Money{100000, "EUR"}}));
}

}  // namespace
}  // namespace tavrins::reconciliation
