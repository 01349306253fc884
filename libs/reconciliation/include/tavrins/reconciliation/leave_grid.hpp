// The reconciliation as a review grid, so that the tabular leave-grid gate
// can judge it: one row per invoice with four cells (file reference, invoice
// date, invoiced amount, payment outcome), each citing exactly one source.
// Every cell starts pending, or as a gap where the matching could not
// decide, so a grid built here never leaves before a person has checked it.
//
// Building it is pure and cannot fail; the grid is built afresh for every
// request and never stored.
#pragma once

#include <string>
#include <string_view>

#include "tavrins/reconciliation/matching.hpp"
#include "tavrins/tabular/export.hpp"

namespace tavrins::reconciliation {

inline constexpr std::string_view kLeaveGridId = "grid-reconciliation-leave";
inline constexpr std::string_view kLeaveGridPolicyId = "policy:t07c-reconciliation-leave-grid";

struct LeaveGrid {
    std::string grid_id;
    std::string base_checkpoint;
    // The cells in row and column order; one citation (the export's
    // evidence) and one admitted source per cited id, by ascending id.
    tabular::TabularExportInput content;
};

// Rows "verfahren-{g}-row-{r}", numbered from 1 per group and per row. A
// source is quoted by the first cell that cites it, so an invoice's citation
// always quotes its file reference.
[[nodiscard]] LeaveGrid build_reconciliation_leave_grid(std::string_view base_checkpoint,
                                                        const Reconciliation& reconciliation);

}  // namespace tavrins::reconciliation
