// The built-in sample ledger of payment reconciliation: five issued invoices
// and five received payments, held in the program as a JSON text with CR LF
// line ends, and its strict reader.
//
// The reader takes the snake_case keys of the text, refuses a missing or
// repeated key, a value of the wrong type (null is wrong everywhere but for a
// payment's verfahren_id), an amount that is not a 64-bit integer and any text
// after the root object; it then refuses the first record with a blank
// required text. No partial result is ever returned.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "tavrins/reconciliation/matching.hpp"

namespace tavrins::reconciliation {

struct ReconciliationLedger {
    std::vector<ReconciliationInvoice> invoices;  // in ledger order
    std::vector<ReconciliationPayment> payments;  // in ledger order
    bool operator==(const ReconciliationLedger&) const = default;
};

// Why a ledger text gave no records. Neither reaches the page beyond the
// refusal itself.
enum class LedgerError : std::uint8_t {
    Unreadable,  // the text is not a ledger
    BlankText,   // a required text of a record is blank
};

// The text exactly as embedded.
[[nodiscard]] std::string_view reconciliation_ledger_text();

// Reads a ledger text. Blank means nothing is left once the Unicode
// White_Space characters at both ends are set aside; the records keep their
// texts untrimmed. An invoice tests its verfahren_id, geschaeftszeichen,
// rechnungsdatum and currency, a payment its eingangsdatum, its verfahren_id
// when present and its currency, and both then their citation and locator.
[[nodiscard]] std::expected<ReconciliationLedger, LedgerError> read_reconciliation_ledger(std::string_view text);

// The embedded ledger, read afresh on every call.
[[nodiscard]] std::expected<ReconciliationLedger, LedgerError> load_reconciliation_fixture();

}  // namespace tavrins::reconciliation
