// A small export input whose gate is clear: three cells, two citations.
#pragma once

#include <string>
#include <vector>

#include "tavrins/tabular/export.hpp"

namespace tavrins::tabular::testing {

// Value, sureness and run state are the same for each cell built here; a test that needs others
// overwrites them afterwards. Done keeps the cell out of the stale-or-error count.
inline TabularExportCell cell(std::string row, std::string column, std::vector<std::string> citations,
                              contracts::GateStatus status, contracts::TabularCriticality criticality,
                              std::uint32_t row_order = 0, std::uint32_t column_order = 0) {
    TabularExportCell c;
    c.cell = {std::move(row),
              std::move(column),
              std::move(citations),
              "local-tabular-offline",
              std::nullopt,
              contracts::CellText{"value"},
              0.5F,
              status,
              contracts::TabularRunState::Done};
    c.criticality = criticality;
    c.row_order = row_order;
    c.column_order = column_order;
    return c;
}

// The gate is clear because the material cell is Confirmed, the critical one is Corrected, and the
// Pending one is merely informational. Tests address these cells, evidence entries and sources by
// index, so their order matters.
inline TabularExportInput clear_input() {
    using contracts::GateStatus;
    using contracts::TabularCriticality;
    TabularExportInput in;
    in.cells = {cell("r1", "a", {"C1"}, GateStatus::Confirmed, TabularCriticality::Material, 0, 0),
                cell("r1", "b", {"C2"}, GateStatus::Corrected, TabularCriticality::Critical, 0, 1),
                cell("r2", "a", {}, GateStatus::Pending, TabularCriticality::Informational, 1, 0)};
    in.evidence = {{"C1", "doc-1", "quote one", "page 1", 1, std::nullopt, 0, 9},
                   {"C2", "doc-1", "quote two", "page 2", 2, std::nullopt, 0, 9}};
    in.policy = {"policy-1", {}, kAdmittedState};
    // Both cited ids need a source entry under the same policy and state; dropping one makes the
    // export refuse.
    in.sources = {{0, "policy-1", "C1", "h1", 10, kAdmittedState}, {0, "policy-1", "C2", "h2", 10, kAdmittedState}};
    return in;
}

}  // namespace tavrins::tabular::testing
