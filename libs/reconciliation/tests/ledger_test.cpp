/*
 * Checks how ledger JSON is read, first for the built-in sample and then for variants of a base
 * text with one invoice and one payment. variant_of swaps one piece of the base, and the table
 * states either the expected error or a check to run on the result. Unreadable is expected where
 * the structure, a type or a number is wrong, BlankText where a string is present but holds
 * nothing besides white space. Accepted strings are kept as written, without trimming or date
 * parsing.
 */
#include "tavrins/reconciliation/ledger.hpp"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tavrins::reconciliation {
namespace {

// The invoice stands before the payment, and variant_of edits the first hit. A piece that occurs
// in both, such as the currency, is therefore changed in the invoice; the payment is reached
// through its own values, such as B, E and M.
constexpr std::string_view kBase =
    R"({"task_id":"T","invoices":[{"verfahren_id":"A","geschaeftszeichen":"G","rechnungsdatum":"D",)"
    R"("betrag":{"amount_minor":5,"currency_code":"EUR"},"provenance":{"citation":"C","locator":"L"}}],)"
    R"("payments":[{"verfahren_id":"B","eingangsdatum":"E","betrag":{"amount_minor":7,"currency_code":"EUR"},)"
    R"("provenance":{"citation":"P","locator":"M"}}]})";

// kBase with the first occurrence of `from` replaced by `to`.
std::string variant_of(std::string_view from, std::string_view to) {
    std::string text(kBase);
    const auto at = text.find(from);
    // The cases are built before their loop runs, so a piece that is not found is reported here
    // with its own text. The guard below is needed because replace at npos would throw; the
    // unedited base is returned instead.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ReconciliationLedger, ShippedTextIsTheSample) {
    const std::string_view text = reconciliation_ledger_text();
    // The line endings are pinned too: saving the sample with plain LF instead of CRLF breaks this
    // check and the next.
    EXPECT_TRUE(text.starts_with("{\r\n  \"task_id\": \"T-07\",\r\n"));
    EXPECT_TRUE(text.ends_with("  ]\r\n}\r\n"));
    EXPECT_EQ(text.find_first_of("\t"), std::string_view::npos);
    const auto ledger = load_reconciliation_fixture();
    ASSERT_TRUE(ledger.has_value());
    ASSERT_EQ(ledger->invoices.size(), 5U);
    ASSERT_EQ(ledger->payments.size(), 5U);
    EXPECT_EQ(ledger->invoices[3], (ReconciliationInvoice{"verfahren-pellin-1",
                                                          "AG Koeln 310 F 1/26",
                                                          "2026-04-01",
                                                          {75000, "EUR"},
                                                          {"C-INV-4", "rechnung://C-INV-4"}}));
    // This payment names a Verfahren that has invoices, but its 33300 equals neither of their
    // amounts, 100000 and 50000. The payment after it has no Verfahren. Both stay unmatched when
    // the sample is reconciled.
    EXPECT_EQ(ledger->payments[3],
              (ReconciliationPayment{
                  "verfahren-korvat-1", "2026-06-01", {33300, "EUR"}, {"C-PAY-4", "kontoumsatz://C-PAY-4"}}));
    EXPECT_EQ(ledger->payments[4].verfahren_id, std::nullopt);
    std::string citations;
    for (const auto& i : ledger->invoices) citations += i.provenance.citation + " ";
    for (const auto& p : ledger->payments) citations += p.provenance.citation + " ";
    EXPECT_EQ(citations, "C-INV-1 C-INV-2 C-INV-3 C-INV-4 C-INV-5 C-PAY-1 C-PAY-2 C-PAY-3 C-PAY-4 C-PAY-5 ");
}

TEST(ReconciliationLedger, Variants) {
    using Check = std::function<bool(const ReconciliationLedger&)>;
    // Reads the base again and compares whole ledgers, so a field disturbed by an ignored key
    // would show. If the base itself were refused, the comparison would be false.
    const Check unchanged = [](const ReconciliationLedger& l) { return l == read_reconciliation_ledger(kBase); };
    struct Case {
        const char* name;
        std::string text;
        std::optional<LedgerError> error;
        // Cases that expect an error leave this empty, and the loop skips it for them. A case that
        // expects success must set it, because calling an empty std::function throws.
        Check check = nullptr;
    };
    const auto payment_verfahren = [](const ReconciliationLedger& l) { return l.payments[0].verfahren_id; };
    const Case cases[] = {
        {"the base", std::string(kBase), std::nullopt, [](const auto& l) { return l.invoices.size() == 1; }},
        {"payment verfahren null", variant_of(R"("verfahren_id":"B")", R"("verfahren_id":null)"), std::nullopt,
         [&](const auto& l) { return !payment_verfahren(l); }},
        {"payment verfahren key missing", variant_of(R"("verfahren_id":"B",)", ""), std::nullopt,
         [&](const auto& l) { return !payment_verfahren(l); }},
        {"payment verfahren empty", variant_of(R"("verfahren_id":"B")", R"("verfahren_id":"")"),
         LedgerError::BlankText},
        {"payment verfahren spaces", variant_of(R"("verfahren_id":"B")", R"("verfahren_id":"   ")"),
         LedgerError::BlankText},
        {"payment verfahren no-break space", variant_of(R"("verfahren_id":"B")", "\"verfahren_id\":\"\u00a0\""),
         LedgerError::BlankText},
        {"invoice verfahren null", variant_of(R"("verfahren_id":"A")", R"("verfahren_id":null)"),
         LedgerError::Unreadable},
        {"invoice verfahren missing", variant_of(R"("verfahren_id":"A",)", ""), LedgerError::Unreadable},
        {"blank geschaeftszeichen", variant_of(R"("G")", R"(" \t")"), LedgerError::BlankText},
        {"blank rechnungsdatum", variant_of(R"("D")", R"("\u3000")"), LedgerError::BlankText},
        {"blank eingangsdatum", variant_of(R"("E")", R"("\u2029")"), LedgerError::BlankText},
        {"blank locator", variant_of(R"("M")", R"("")"), LedgerError::BlankText},
        {"padded citation kept", variant_of(R"("C")", R"(" C-INV-1 ")"), std::nullopt,
         [](const auto& l) { return l.invoices[0].provenance.citation == " C-INV-1 "; }},
        {"U+001F is not white space", variant_of(R"("G")", R"("\u001f")"), std::nullopt,
         [](const auto& l) { return l.invoices[0].geschaeftszeichen == "\x1f"; }},
        {"zero amount", variant_of(R"("amount_minor":5)", R"("amount_minor":0)"), std::nullopt,
         [](const auto& l) { return l.invoices[0].betrag.amount_minor == 0; }},
        {"lowest amount", variant_of(R"("amount_minor":5)", R"("amount_minor":-9223372036854775808)"), std::nullopt,
         [](const auto& l) { return l.invoices[0].betrag.amount_minor == std::numeric_limits<std::int64_t>::min(); }},
        {"amount with a point", variant_of(R"("amount_minor":5)", R"("amount_minor":5.0)"), LedgerError::Unreadable},
        {"amount with an exponent", variant_of(R"("amount_minor":5)", R"("amount_minor":5e0)"),
         LedgerError::Unreadable},
        {"amount in quotes", variant_of(R"("amount_minor":5)", R"("amount_minor":"5")"), LedgerError::Unreadable},
        {"amount beyond 64 bits", variant_of(R"("amount_minor":5)", R"("amount_minor":9223372036854775808)"),
         LedgerError::Unreadable},
        {"lower-case and long currencies",
         variant_of(R"("currency_code":"EUR"},"provenance":{"citation":"C")",
                    R"("currency_code":"euro"},"provenance":{"citation":"C")"),
         std::nullopt, [](const auto& l) { return l.invoices[0].betrag.currency_code == "euro"; }},
        {"empty currency", variant_of(R"("currency_code":"EUR")", R"("currency_code":"")"), LedgerError::BlankText},
        {"dates are never parsed", variant_of(R"("D")", R"("next Tuesday")"), std::nullopt,
         [](const auto& l) { return l.invoices[0].rechnungsdatum == "next Tuesday"; }},
        {"extra keys ignored",
         variant_of(R"({"amount_minor":5,)", R"({"note":[1,{"x":null}],"amount_minor":5,)") + " \r\n\t", std::nullopt,
         unchanged},
        {"second invoices key", variant_of(R"("task_id":"T",)", R"("invoices":[],)"), LedgerError::Unreadable},
        {"second betrag in a payment",
         variant_of(R"("eingangsdatum":"E",)",
                    R"("eingangsdatum":"E","betrag":{"amount_minor":7,"currency_code":"EUR"},)"),
         LedgerError::Unreadable},
        {"empty arrays", R"({"invoices":[],"payments":[]})", std::nullopt,
         [](const auto& l) { return l.invoices.empty() && l.payments.empty(); }},
        {"text after the root", std::string(kBase) + " x", LedgerError::Unreadable},
        {"payments missing", R"({"invoices":[]})", LedgerError::Unreadable},
    };
    for (const Case& c : cases) {
        const auto read = read_reconciliation_ledger(c.text);
        if (c.error) {
            // Fatal, since error() must not be read from a successful result. It also ends the
            // test, so later cases do not run.
            ASSERT_FALSE(read.has_value()) << c.name;
            EXPECT_EQ(read.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_TRUE(c.check(*read)) << c.name;
    }
}

}  // namespace
}  // namespace tavrins::reconciliation
