/*
 * Pairs payments with invoices inside each verfahren by equal amount and currency. A match is
 * proposed only when it is unique from both sides; an ambiguous one becomes a gap instead of a
 * guess. reconcile_verguetung forms the groups, builds one row per invoice through match_invoice,
 * and finally lists the payments that fit no invoice. Inputs are copied into the groups and never
 * changed.
 */
#include "tavrins/reconciliation/matching.hpp"

#include <algorithm>

namespace tavrins::reconciliation {
namespace {

using contracts::TabularCriticality;

// Amount first, then the currency code byte for byte.
bool same_money(const Money& a, const Money& b) {
    return a.amount_minor == b.amount_minor && a.currency_code == b.currency_code;
}

std::vector<ReconciliationInvoice> invoices_of_verfahren(const std::vector<ReconciliationInvoice>& invoices,
                                                         const std::string& key) {
    std::vector<ReconciliationInvoice> out;
    for (const auto& invoice : invoices) {
        if (invoice.verfahren_id == key) out.push_back(invoice);
    }
    return out;
}

// A payment without a verfahren id is skipped for every key.
std::vector<ReconciliationPayment> payments_of_verfahren(const std::vector<ReconciliationPayment>& payments,
                                                         const std::string& key) {
    std::vector<ReconciliationPayment> out;
    for (const auto& payment : payments) {
        if (payment.verfahren_id && *payment.verfahren_id == key) out.push_back(payment);
    }
    return out;
}

// The three invoice cells carry the same provenance, so in the grid they share one citation.
ReconciliationRow reconciliation_row(const ReconciliationInvoice& invoice,
                                     const std::vector<ReconciliationInvoice>& group_invoices,
                                     const std::vector<ReconciliationPayment>& group_payments) {
    return ReconciliationRow{
        .geschaeftszeichen = {contracts::CellText{invoice.geschaeftszeichen}, invoice.provenance,
                              TabularCriticality::Material},
        .rechnungsdatum = {contracts::CellDate{invoice.rechnungsdatum}, invoice.provenance,
                           TabularCriticality::Critical},
        .betrag = {invoice.betrag, invoice.provenance, TabularCriticality::Critical},
        .zahlungseingang = match_invoice(invoice, group_invoices, group_payments),
    };
}

}  // namespace

// The invoice must itself be in group_invoices, since the uniqueness test counts it. One payment
// of 10000 EUR against two invoices of 10000 EUR gives a gap for both invoices, and so do two such
// payments against one invoice.
ReconciliationMatchOutcome match_invoice(const ReconciliationInvoice& invoice,
                                         const std::vector<ReconciliationInvoice>& group_invoices,
                                         const std::vector<ReconciliationPayment>& group_payments) {
    // Points into group_payments and holds the last fitting payment, so it is meaningful only once
    // the count is known to be 1.
    const ReconciliationPayment* candidate = nullptr;
    std::size_t candidates = 0;
    for (const auto& payment : group_payments) {
        if (!same_money(payment.betrag, invoice.betrag)) continue;
        candidate = &payment;
        ++candidates;
    }
    // Tested before the invoices are counted, so two equal invoices without a fitting payment are
    // both open, not gaps.
    if (candidates == 0) return OpenProposed{};
    if (candidates > 1) return Gap{};
    const auto equal_invoices = std::ranges::count_if(
        group_invoices, [&](const ReconciliationInvoice& other) { return same_money(other.betrag, invoice.betrag); });
    // A count of 1 is the invoice itself; anything more means the payment could belong to another
    // invoice as well.
    if (equal_invoices != 1) return Gap{};
    return MatchProposed{candidate->eingangsdatum, candidate->betrag, candidate->provenance};
}

// Asks only whether some invoice of the same verfahren has the same money, not whether a match was
// proposed. A payment that led to a gap is therefore not listed here.
std::vector<UnmatchedPayment> unmatched_payments(const std::vector<ReconciliationPayment>& payments,
                                                 const std::vector<ReconciliationInvoice>& invoices) {
    std::vector<UnmatchedPayment> out;
    for (const auto& payment : payments) {
        const bool fits =
            payment.verfahren_id && std::ranges::any_of(invoices, [&](const auto& invoice) {
                return invoice.verfahren_id == *payment.verfahren_id && same_money(invoice.betrag, payment.betrag);
            });
        if (!fits) out.push_back(payment);
    }
    return out;
}

Reconciliation reconcile_verguetung(const std::vector<ReconciliationInvoice>& invoices,
                                    const std::vector<ReconciliationPayment>& payments) {
    // Keys are kept in order of first appearance, so invoices of A, B, A give the groups A and B,
    // with both A invoices in the first. A verfahren known only from payments gets no group; its
    // payments come out as unmatched.
    std::vector<std::string> keys;
    for (const auto& invoice : invoices) {
        if (std::ranges::find(keys, invoice.verfahren_id) == keys.end()) keys.push_back(invoice.verfahren_id);
    }
    Reconciliation out;
    for (const std::string& key : keys) {
        const auto group_invoices = invoices_of_verfahren(invoices, key);
        const auto group_payments = payments_of_verfahren(payments, key);
        VerfahrenReconciliation group{key, {}};
        for (const auto& invoice : group_invoices) {
            group.rows.push_back(reconciliation_row(invoice, group_invoices, group_payments));
        }
        out.verfahren.push_back(std::move(group));
    }
    out.unmatched_payments = unmatched_payments(payments, invoices);
    return out;
}

}  // namespace tavrins::reconciliation
