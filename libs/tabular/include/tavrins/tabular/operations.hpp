// The changes a grid takes after it was built: marking a column's run, and
// a person's verdict on one cell, which passes a gate of its own before it
// touches the cell. Every change ends with recompute_tabular_gate; a failure
// leaves the grid exactly as it was. Ids and words compare byte for byte.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tavrins/tabular/grid.hpp"

namespace tavrins::tabular {

struct TabularError {
    enum class Code : std::uint8_t { ColumnNotFound, CellNotFound, VerdictNotRecognized };
    Code code = Code::ColumnNotFound;
    std::string row_id;     // CellNotFound
    std::string column_id;  // ColumnNotFound, CellNotFound
    std::string verdict;    // VerdictNotRecognized, as given
    bool operator==(const TabularError&) const = default;
};

// The source-reader passage a verdict is given against.
struct TabularVerdictEvidence {
    std::string citation;
    std::string locator;
    bool operator==(const TabularVerdictEvidence&) const = default;
};

struct ConfirmVerdict {
    TabularVerdictEvidence evidence;
};
struct CorrectVerdict {
    TabularVerdictEvidence evidence;
    TabularCellValue corrected_value;
    std::optional<TabularCellValue> seen_value;  // the value as the person saw it
};
struct RejectVerdict {
    std::string note;
    TabularVerdictEvidence evidence;
};
using TabularVerdict = std::variant<ConfirmVerdict, CorrectVerdict, RejectVerdict>;

struct TabularGateDecision {
    TabularCell cell;
    std::optional<TabularCellValue> value_before;
    std::optional<TabularCellValue> value_after;  // none for a gap
    TabularGateStatus gate_status = TabularGateStatus::Pending;
};

// Marks every cell of the first column with this id running under
// "run-{column id}-offline", except cells in error or stale; the run id.
[[nodiscard]] std::expected<std::string, TabularError> mark_column_running(TabularGrid& grid,
                                                                           std::string_view column_id);

// "confirm"/"confirmed", "correct"/"corrected", "reject"/"rejected" on the
// first cell with these ids. The cell is looked for before the word.
[[nodiscard]] std::expected<void, TabularError> set_tabular_cell_verdict(TabularGrid& grid, std::string_view row_id,
                                                                         std::string_view column_id,
                                                                         std::string_view verdict);

// Decides on its own copy of the cell; never touches a grid.
[[nodiscard]] TabularGateDecision gate_tabular_cell_verdict(TabularCell cell, const TabularVerdict& verdict);

// The evidence of the cell's first citation, in evidence order; none when
// the row, the cell, a citation or a record is missing.
[[nodiscard]] const TabularEvidence* find_tabular_evidence(const TabularGrid& grid, std::string_view row_id,
                                                           std::string_view column_id);

// The first cell with these ids, searched in the first row with the row id only.
[[nodiscard]] const TabularCell* find_tabular_cell(const TabularGrid& grid, std::string_view row_id,
                                                   std::string_view column_id);

}  // namespace tavrins::tabular
