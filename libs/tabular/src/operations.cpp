/*
 * Finds cells and their evidence in a grid and applies changes to them: starting a run for a
 * column, or recording a person's verdict on one cell. A verdict arrives as a word, read_verdict
 * turns it into a typed verdict, and gate_tabular_cell_verdict works out the new cell without
 * touching the grid. The two functions that change the grid look for errors before they write and
 * recompute the gate counters afterwards.
 */
#include "tavrins/tabular/operations.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavrins::tabular {
namespace {

// Reuses the const lookup. Casting const away is allowed because the grid came in as a non-const
// reference; the result is null when the cell is not found.
TabularCell* find_cell(TabularGrid& grid, std::string_view row_id, std::string_view column_id) {
    return const_cast<TabularCell*>(find_tabular_cell(grid, row_id, column_id));
}

// Words are matched exactly and in lower case, in either of two forms. Anything else, "Confirm"
// included, gives nullopt.
std::optional<TabularVerdict> read_verdict(std::string_view word, const TabularCell& cell,
                                           TabularVerdictEvidence evidence) {
    if (word == "confirm" || word == "confirmed") return ConfirmVerdict{std::move(evidence)};
    if (word == "correct" || word == "corrected") {
        // The page sends no value of its own: the correction keeps what the
        // cell holds, or marks an empty cell as corrected.
        TabularCellValue corrected = cell.value.value_or(TabularCellValue{contracts::CellText{"Corrected"}});
        // The cell's present value is passed as the seen value too, so the comparison in
        // gate_tabular_cell_verdict holds and the verdict ends as Corrected, not Gap. That is also
        // so for an empty cell, where both sides are empty.
        return CorrectVerdict{std::move(evidence), std::move(corrected), cell.value};
    }
    if (word == "reject" || word == "rejected") return RejectVerdict{"Rejected in source reader", std::move(evidence)};
    return std::nullopt;
}

}  // namespace

// Returns null if either the row or the column is missing. The pointer leads into the grid's own
// vectors, so adding or removing rows or cells can leave it dangling.
const TabularCell* find_tabular_cell(const TabularGrid& grid, std::string_view row_id, std::string_view column_id) {
    const auto row = std::ranges::find(grid.rows, row_id, &TabularRow::row_id);
    if (row == grid.rows.end()) return nullptr;
    const auto cell = std::ranges::find(row->cells, column_id, &TabularCell::column_id);
    return cell == row->cells.end() ? nullptr : &*cell;
}

// Looks up only the first citation of the cell. Null can mean no such cell, no citation, or a
// citation without evidence, and the caller cannot tell which.
const TabularEvidence* find_tabular_evidence(const TabularGrid& grid, std::string_view row_id,
                                             std::string_view column_id) {
    const TabularCell* cell = find_tabular_cell(grid, row_id, column_id);
    if (cell == nullptr || cell->citations.empty()) return nullptr;
    const auto found = std::ranges::find(grid.evidence, cell->citations.front(), &TabularEvidence::citation_id);
    return found == grid.evidence.end() ? nullptr : &*found;
}

std::expected<std::string, TabularError> mark_column_running(TabularGrid& grid, std::string_view column_id) {
    // Tested before any cell is touched, so an unknown column leaves the grid as it was. A known
    // column without cells still returns a run id.
    if (std::ranges::find(grid.columns, column_id, &TabularColumn::column_id) == grid.columns.end()) {
        return std::unexpected(TabularError{TabularError::Code::ColumnNotFound, {}, std::string(column_id), {}});
    }
    // Built from the column id alone, so each run of "col-fees" has the same id,
    // "run-col-fees-offline".
    std::string run_id = fmt::format("run-{}-offline", column_id);
    for (TabularRow& row : grid.rows) {
        for (TabularCell& cell : row.cells) {
            // Stale and failed cells keep their state and old run id, so starting a run does not
            // clear them from the stale_or_error counter.
            if (cell.column_id != column_id || contracts::is_stale_or_error(cell.run_state)) continue;
            cell.run_state = TabularRunState::Running;
            cell.run_id = run_id;
        }
    }
    recompute_tabular_gate(grid);
    return run_id;
}

// Works on its own copy of the cell and returns it with the values before and after; storing it is
// up to the caller.
TabularGateDecision gate_tabular_cell_verdict(TabularCell cell, const TabularVerdict& verdict) {
    TabularGateDecision decision{std::move(cell), {}, {}, TabularGateStatus::Pending};
    // Read from decision.cell because the parameter has just been moved from, and before a
    // correction can replace the value.
    decision.value_before = decision.cell.value;
    if (std::holds_alternative<ConfirmVerdict>(verdict)) {
        decision.gate_status = TabularGateStatus::Confirmed;
        decision.value_after = decision.value_before;
    } else if (std::holds_alternative<RejectVerdict>(verdict)) {
        decision.gate_status = TabularGateStatus::Rejected;
        decision.value_after = decision.value_before;
    } else {
        const auto& correct = std::get<CorrectVerdict>(verdict);
        // The correction applies only if the cell still holds what the person saw; two empty
        // values count as equal. If it saw "A" and the cell now holds "B", then "B" stays,
        // value_after remains empty and the status becomes Gap.
        if (correct.seen_value == decision.cell.value) {
            decision.cell.value = correct.corrected_value;
            decision.gate_status = TabularGateStatus::Corrected;
            decision.value_after = correct.corrected_value;
        } else {
            // The person corrected a value the cell no longer holds.
            decision.gate_status = TabularGateStatus::Gap;
        }
    }
    // Keeps the cell's own status the same as the one reported in the decision, whichever branch
    // ran.
    decision.cell.gate_status = decision.gate_status;
    return decision;
}

std::expected<void, TabularError> set_tabular_cell_verdict(TabularGrid& grid, std::string_view row_id,
                                                           std::string_view column_id, std::string_view verdict) {
    TabularCell* cell = find_cell(grid, row_id, column_id);
    if (cell == nullptr) {
        return std::unexpected(
            TabularError{TabularError::Code::CellNotFound, std::string(row_id), std::string(column_id), {}});
    }
    const TabularEvidence* found = find_tabular_evidence(grid, row_id, column_id);
    // A cell without citations is still given an evidence entry, under "manual-gap", and a missing
    // locator is replaced by "source reader", so a verdict can be recorded on it.
    TabularVerdictEvidence evidence{cell->citations.empty() ? "manual-gap" : cell->citations.front(),
                                    found != nullptr ? found->locator : "source reader"};
    // Reads the word before the cell is overwritten, so an unrecognized verdict returns its error
    // with the grid unchanged.
    auto read = read_verdict(verdict, *cell, std::move(evidence));
    if (!read)
        return std::unexpected(TabularError{TabularError::Code::VerdictNotRecognized, {}, {}, std::string(verdict)});
    *cell = gate_tabular_cell_verdict(*cell, *read).cell;
    // The new gate status can move the cell between the confirmed and unconfirmed counts, so the
    // stored counters would be out of date without this.
    recompute_tabular_gate(grid);
    return {};
}

}  // namespace tavrins::tabular
