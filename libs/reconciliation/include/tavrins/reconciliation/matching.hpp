// Payment reconciliation: which received payment settles which issued
// invoice, proposed per court proceeding (Verfahren) and never confirmed.
//
// A match needs the exact amount in minor units and the exact currency code
// within one Verfahren; a payment without a Verfahren is never matched. Every
// outcome is a proposal for a person to review. The matching is pure: it
// reads two lists, keeps their order in everything it returns, and cannot
// fail.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/contracts/tabular_cell.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::reconciliation {

using contracts::Money;
// The same six value kinds a review grid cell holds.
using ReconciliationCellValue = contracts::CellValue;
using ReconciliationCriticality = contracts::TabularCriticality;

// Where a value comes from: the source document's citation id and the place
// inside it. The ledger and the page read and write it under the same keys.
struct ReconciliationProvenance {
    std::string citation;
    std::string locator;

    friend constexpr auto wire_description(wire::Tag<ReconciliationProvenance>) {
        using T = ReconciliationProvenance;
        return wire::record<T>("ReconciliationProvenanceDto", wire::field("citation", &T::citation),
                               wire::field("locator", &T::locator));
    }
    bool operator==(const ReconciliationProvenance&) const = default;
};

struct ReconciliationInvoice {
    std::string verfahren_id;
    std::string geschaeftszeichen;  // the court's file reference
    std::string rechnungsdatum;     // as given, never parsed
    Money betrag;
    ReconciliationProvenance provenance;
    bool operator==(const ReconciliationInvoice&) const = default;
};

struct ReconciliationPayment {
    std::optional<std::string> verfahren_id;  // none: the Verfahren is unknown
    std::string eingangsdatum;                // as given, never parsed
    Money betrag;
    ReconciliationProvenance provenance;
    bool operator==(const ReconciliationPayment&) const = default;
};

// A payment that has no Verfahren or fits no invoice of its Verfahren.
using UnmatchedPayment = ReconciliationPayment;

struct ReconciliationCell {
    ReconciliationCellValue value;
    ReconciliationProvenance provenance;
    ReconciliationCriticality criticality = ReconciliationCriticality::Material;
    bool operator==(const ReconciliationCell&) const = default;
};

enum class ReconciliationGapReason : std::uint8_t { AmbiguousCandidates };

// The one payment of the invoice's Verfahren with its amount and currency.
struct MatchProposed {
    std::string eingangsdatum;
    Money betrag;
    ReconciliationProvenance provenance;
    bool operator==(const MatchProposed&) const = default;
};
// No payment fits.
struct OpenProposed {
    bool operator==(const OpenProposed&) const = default;
};
// More than one payment fits, or the payment fits more than one invoice.
struct Gap {
    ReconciliationGapReason reason = ReconciliationGapReason::AmbiguousCandidates;
    bool operator==(const Gap&) const = default;
};
using ReconciliationMatchOutcome = std::variant<MatchProposed, OpenProposed, Gap>;

struct ReconciliationRow {
    ReconciliationCell geschaeftszeichen;  // text, material
    ReconciliationCell rechnungsdatum;     // date, critical
    ReconciliationCell betrag;             // currency, critical
    ReconciliationMatchOutcome zahlungseingang;
    bool operator==(const ReconciliationRow&) const = default;
};

struct VerfahrenReconciliation {
    std::string verfahren_id;
    std::vector<ReconciliationRow> rows;  // one per invoice, in input order
    bool operator==(const VerfahrenReconciliation&) const = default;
};

struct Reconciliation {
    std::vector<VerfahrenReconciliation> verfahren;  // by first appearance among the invoices
    std::vector<UnmatchedPayment> unmatched_payments;
    bool read_only = true;
    bool system_of_record = false;
    bool auto_confirmed = false;
    bool operator==(const Reconciliation&) const = default;
};

// Groups the invoices by Verfahren in first-seen order, judges each invoice
// against the payments of its own Verfahren, and lists the payments that fit
// no invoice.
[[nodiscard]] Reconciliation reconcile_verguetung(const std::vector<ReconciliationInvoice>& invoices,
                                                  const std::vector<ReconciliationPayment>& payments);

// One invoice against the invoices and payments of its Verfahren. Payments
// are not consumed: a match needs exactly one payment of the invoice's amount
// and currency, and no other invoice of the Verfahren with the same.
[[nodiscard]] ReconciliationMatchOutcome match_invoice(const ReconciliationInvoice& invoice,
                                                       const std::vector<ReconciliationInvoice>& group_invoices,
                                                       const std::vector<ReconciliationPayment>& group_payments);

// The payments, in order, without a Verfahren or with no invoice of their
// Verfahren, amount and currency.
[[nodiscard]] std::vector<UnmatchedPayment> unmatched_payments(const std::vector<ReconciliationPayment>& payments,
                                                               const std::vector<ReconciliationInvoice>& invoices);

}  // namespace tavrins::reconciliation
