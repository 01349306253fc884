/*
 * Reads a ledger from JSON text into invoices and payments. The text is first parsed into fixture
 * structs that mirror its shape, then each entry is checked for blank text and moved into the
 * domain type. The first failure ends the read with an error, so a caller gets either the whole
 * ledger or none of it. Dates, currency codes and amounts are not checked for form.
 */
#include "tavrins/reconciliation/ledger.hpp"

#include <optional>

#include "tavrins/platform/text.hpp"

namespace tavrins::reconciliation {
namespace {

using wire::Case;

// The amount is a whole number of minor units and is taken as it comes, zero and negative
// included. The currency code is checked for blankness later, by the invoice and payment
// converters.
struct MoneyFixture {
    std::int64_t amount_minor = 0;
    std::string currency_code;

    // Defined as a friend inside the struct, so it is found only by argument-dependent lookup
    // through the tag type. The other fixture structs do the same.
    friend constexpr auto wire_description(wire::Tag<MoneyFixture>) {
        using T = MoneyFixture;
        return wire::record<T>("MoneyFixture", wire::field("amount_minor", &T::amount_minor),
                               wire::field("currency_code", &T::currency_code))
            .cases(Case::snake, Case::snake);
    }
};

struct ReconciliationInvoiceFixture {
    std::string verfahren_id;
    std::string geschaeftszeichen;
    std::string rechnungsdatum;
    MoneyFixture betrag;
    ReconciliationProvenance provenance;

    friend constexpr auto wire_description(wire::Tag<ReconciliationInvoiceFixture>) {
        using T = ReconciliationInvoiceFixture;
        return wire::record<T>("ReconciliationInvoiceFixture", wire::field("verfahren_id", &T::verfahren_id),
                               wire::field("geschaeftszeichen", &T::geschaeftszeichen),
                               wire::field("rechnungsdatum", &T::rechnungsdatum), wire::field("betrag", &T::betrag),
                               wire::field("provenance", &T::provenance))
            .cases(Case::snake, Case::snake);
    }
};

// Unlike an invoice, a payment may lack a verfahren id. Such a payment joins no group in the
// matching and ends up among the unmatched ones.
struct ReconciliationPaymentFixture {
    std::optional<std::string> verfahren_id;
    std::string eingangsdatum;
    MoneyFixture betrag;
    ReconciliationProvenance provenance;

    friend constexpr auto wire_description(wire::Tag<ReconciliationPaymentFixture>) {
        using T = ReconciliationPaymentFixture;
        return wire::record<T>("ReconciliationPaymentFixture",
                               wire::field("verfahren_id", &T::verfahren_id).defaulted(),
                               wire::field("eingangsdatum", &T::eingangsdatum), wire::field("betrag", &T::betrag),
                               wire::field("provenance", &T::provenance))
            .cases(Case::snake, Case::snake);
    }
};

// The order of both lists survives the conversion. Invoice order matters later, as it sets the
// order of groups and rows and thereby the row ids in the grid.
struct ReconciliationFixture {
    std::vector<ReconciliationInvoiceFixture> invoices;
    std::vector<ReconciliationPaymentFixture> payments;

    friend constexpr auto wire_description(wire::Tag<ReconciliationFixture>) {
        using T = ReconciliationFixture;
        return wire::record<T>("ReconciliationFixture", wire::field("invoices", &T::invoices),
                               wire::field("payments", &T::payments))
            .cases(Case::snake, Case::snake);
    }
};

using Converted = std::expected<void, LedgerError>;

// Tests without trimming: a text with blanks around it passes and is kept unchanged.
Converted require_text(std::string_view text) {
    if (platform::is_blank(text)) return std::unexpected(LedgerError::BlankText);
    return {};
}

// Both parts are needed downstream: the citation becomes the key of the grid's evidence, and the
// locator enters the source hash of a change.
Converted check_provenance(const ReconciliationProvenance& p) {
    if (auto ok = require_text(p.citation); !ok) return ok;
    return require_text(p.locator);
}

// Takes the fixture by value so its strings can be moved into the result.
std::expected<ReconciliationInvoice, LedgerError> invoice_from_fixture(ReconciliationInvoiceFixture f) {
    // The views point into the fixture's strings, so these checks must come before the moves
    // below.
    for (std::string_view text : {std::string_view(f.verfahren_id), std::string_view(f.geschaeftszeichen),
                                  std::string_view(f.rechnungsdatum), std::string_view(f.betrag.currency_code)}) {
        if (auto ok = require_text(text); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = check_provenance(f.provenance); !ok) return std::unexpected(ok.error());
    return ReconciliationInvoice{std::move(f.verfahren_id), std::move(f.geschaeftszeichen), std::move(f.rechnungsdatum),
                                 Money{f.betrag.amount_minor, std::move(f.betrag.currency_code)},
                                 std::move(f.provenance)};
}

std::expected<ReconciliationPayment, LedgerError> payment_from_fixture(ReconciliationPaymentFixture f) {
    if (auto ok = require_text(f.eingangsdatum); !ok) return std::unexpected(ok.error());
    // An absent id is accepted, but one that is present and blank is an error and not treated as
    // absent.
    if (f.verfahren_id) {
        if (auto ok = require_text(*f.verfahren_id); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = require_text(f.betrag.currency_code); !ok) return std::unexpected(ok.error());
    if (auto ok = check_provenance(f.provenance); !ok) return std::unexpected(ok.error());
    return ReconciliationPayment{std::move(f.verfahren_id), std::move(f.eingangsdatum),
                                 Money{f.betrag.amount_minor, std::move(f.betrag.currency_code)},
                                 std::move(f.provenance)};
}

}  // namespace

// Invoices are converted before payments, so if both hold a blank text, the invoice's error is the
// one returned. An unparsable text gives Unreadable, a blank field BlankText.
std::expected<ReconciliationLedger, LedgerError> read_reconciliation_ledger(std::string_view text) {
    // The reader's own message names the failure, but nothing shows it.
    auto fixture = wire::from_json<ReconciliationFixture>(text);
    if (!fixture) return std::unexpected(LedgerError::Unreadable);
    ReconciliationLedger out;
    for (auto& invoice : fixture->invoices) {
        // Moving empties the parsed entry, which is not read again afterwards.
        auto converted = invoice_from_fixture(std::move(invoice));
        if (!converted) return std::unexpected(converted.error());
        out.invoices.push_back(std::move(*converted));
    }
    for (auto& payment : fixture->payments) {
        auto converted = payment_from_fixture(std::move(payment));
        if (!converted) return std::unexpected(converted.error());
        out.payments.push_back(std::move(*converted));
    }
    return out;
}

// Takes the same path as any other text, so the built-in ledger must pass the same checks and can
// fail in the same ways.
std::expected<ReconciliationLedger, LedgerError> load_reconciliation_fixture() {
    return read_reconciliation_ledger(reconciliation_ledger_text());
}

}  // namespace tavrins::reconciliation
