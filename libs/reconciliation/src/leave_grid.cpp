/*
 * Flattens a reconciliation into a leave grid of four cells per invoice row, plus the citation and
 * source records those cells point to. The builder walks groups and rows in order and hands each
 * value to GridParts. There, push appends the cell and, the first time a citation id turns up,
 * records its citation and source as well. Cells keep their push order, while evidence and sources
 * come out sorted by id because they pass through maps.
 */
#include "tavrins/reconciliation/leave_grid.hpp"

#include <map>

#include <fmt/format.h>

#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::reconciliation {
namespace {

using contracts::GateStatus;
using contracts::TabularCriticality;
using tabular::TabularExportCell;
using tabular::TabularExportSource;

constexpr std::string_view kExtractor = "local-fixture:reconciliation";
constexpr std::string_view kRunId = "run-t07c-reconciliation-fixture";
// This id is part of the text tabular_changes_from_cells hashes, so a new value here changes the
// source hash of each change made from this grid.
constexpr std::string_view kVaultDoc = "vault-doc-reconciliation-fixture";

// Counts decoded characters rather than bytes, so "für" gives 3 although it takes 4 bytes in
// UTF-8. The loop advances by the decoded length and relies on that being at least 1.
std::uint32_t character_count(std::string_view text) {
    std::uint32_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += platform::decode_utf8(text, at).length) ++count;
    return count;
}

// Visitor that turns a cell value into the text quoted in its citation. Money stays in minor
// units: 12345 with code EUR reads "12345 EUR", without a decimal point. A list gives its item
// count, not its items.
struct DisplayText {
    std::string operator()(const contracts::CellText& v) const { return v.text; }
    std::string operator()(const contracts::CellEnum& v) const { return v.option; }
    std::string operator()(const contracts::CellDate& v) const { return v.date; }
    std::string operator()(const Money& v) const { return fmt::format("{} {}", v.amount_minor, v.currency_code); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const contracts::CellList& v) const { return fmt::format("{} list item(s)", v.size()); }
};

// The grid under construction: cells in push order, citations and sources
// keyed by citation id, the first cell to cite an id giving its quote.
struct GridParts {
    std::vector<TabularExportCell> cells;
    std::map<std::string, contracts::TabularCitation> citations;
    std::map<std::string, TabularExportSource> sources;

    // Borrows the row id and column id, so both must outlive the push call. The cell takes its own
    // copies.
    struct Place {
        std::uint32_t row_order;
        std::uint32_t column_order;
        const std::string& row_id;
        std::string_view column_id;
    };

    // The display text comes separately from the value because a payment cell can have no value
    // and still needs a text to offer as quote.
    void push(const Place& at, std::optional<ReconciliationCellValue> value, TabularCriticality criticality,
              GateStatus status, const ReconciliationProvenance& source, const std::string& display) {
        const std::string& id = source.citation;
        // The first push for an id fixes its quote. The three invoice cells of a row share one
        // provenance, so their common citation quotes the geschaeftszeichen, which is pushed
        // first, and not the date or the amount.
        if (!citations.contains(id)) {
            const std::uint32_t length = character_count(display);
            // The quoted range starts at 0 and ends at the character count. An empty text still
            // gets the range 0 to 1, which keeps the start below the end as citation_complete
            // demands.
            citations.emplace(id, contracts::TabularCitation{id, std::string(kVaultDoc), display, source.locator,
                                                             std::nullopt, std::nullopt, 0, length == 0 ? 1 : length});
        }
        if (!sources.contains(id)) {
            sources.emplace(
                id, TabularExportSource{TabularExportSource::Admitted, std::string(kLeaveGridPolicyId), id,
                                        "fixture:" + platform::fnv1a64_hex(id), id.size(), tabular::kAdmittedState});
        }
        TabularExportCell cell;
        // Positional initialisation, so the order must follow the fields of the cell type. The
        // sureness of 1.0 later becomes 1000 thousandths in sureness_permille.
        cell.cell = {at.row_id,
                     std::string(at.column_id),
                     {id},
                     std::string(kExtractor),
                     std::string(kRunId),
                     std::move(value),
                     1.0F,
                     status,
                     contracts::TabularRunState::Done};
        cell.included = true;
        cell.source_hash_current = true;
        cell.criticality = criticality;
        cell.row_order = at.row_order;
        cell.column_order = at.column_order;
        cells.push_back(std::move(cell));
    }

    // Invoice cells start as Pending. check_tabular_leave_grid_preconditions refuses a change with
    // that status, so each has to become Confirmed or Corrected first.
    void push(const Place& at, const ReconciliationCell& from) {
        push(at, from.value, from.criticality, GateStatus::Pending, from.provenance,
             std::visit(DisplayText{}, from.value));
    }

    // Chooses value, status and citation by the match outcome. A proposed match cites the payment
    // itself. The other two outcomes carry no provenance, so they cite the invoice through its
    // betrag cell; that id is already recorded by then, and its quote stays as it was.
    void push_payment(const Place& at, const ReconciliationRow& row) {
        struct Visit {
            GridParts& parts;
            const Place& at;
            const ReconciliationRow& row;
            void operator()(const MatchProposed& m) const {
                parts.push(at, contracts::CellDate{m.eingangsdatum}, TabularCriticality::Critical, GateStatus::Pending,
                           m.provenance, fmt::format("Zahlungseingang {}", m.eingangsdatum));
            }
            void operator()(const OpenProposed&) const {
                parts.push(at, contracts::CellEnum{"offen"}, TabularCriticality::Critical, GateStatus::Pending,
                           row.betrag.provenance, "Kein Zahlungseingang eindeutig gefunden");
            }
            // A gap is told apart from an open invoice by having no value at all and the status
            // Gap, whereas "offen" is a real value waiting for confirmation.
            void operator()(const Gap&) const {
                parts.push(at, std::nullopt, TabularCriticality::Critical, GateStatus::Gap, row.betrag.provenance,
                           "Zahlungseingang ist ein Gap");
            }
        };
        std::visit(Visit{*this, at, row}, row.zahlungseingang);
    }
};

}  // namespace

// Row ids come from positions, not from the verfahren id, while the row order runs on across
// groups. Groups of two rows and one row give verfahren-1-row-1, verfahren-1-row-2 and
// verfahren-2-row-1 with row orders 1, 2 and 3. Unmatched payments get no cell.
LeaveGrid build_reconciliation_leave_grid(std::string_view base_checkpoint, const Reconciliation& reconciliation) {
    GridParts parts;
    std::uint32_t row_order = 1;
    for (std::size_t g = 0; g < reconciliation.verfahren.size(); ++g) {
        const auto& rows = reconciliation.verfahren[g].rows;
        for (std::size_t r = 0; r < rows.size(); ++r, ++row_order) {
            const std::string row_id = fmt::format("verfahren-{}-row-{}", g + 1, r + 1);
            const ReconciliationRow& row = rows[r];
            parts.push({row_order, 1, row_id, "geschaeftszeichen"}, row.geschaeftszeichen);
            parts.push({row_order, 2, row_id, "rechnungsdatum"}, row.rechnungsdatum);
            parts.push({row_order, 3, row_id, "betrag"}, row.betrag);
            // Pushed after the invoice cells, so that a citation shared with them keeps the
            // invoice's quote.
            parts.push_payment({row_order, 4, row_id, "zahlungseingang"}, row);
        }
    }
    LeaveGrid grid{std::string(kLeaveGridId), std::string(base_checkpoint), {}};
    grid.content.cells = std::move(parts.cells);
    for (auto& [id, citation] : parts.citations) grid.content.evidence.push_back(std::move(citation));
    for (auto& [id, source] : parts.sources) grid.content.sources.push_back(std::move(source));
    grid.content.policy = {std::string(kLeaveGridPolicyId), {}, tabular::kAdmittedState};
    return grid;
}

}  // namespace tavrins::reconciliation
