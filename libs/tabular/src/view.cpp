/*
 * Turns a grid into the plain text records a viewer shows. tabular_grid_to_dto walks columns,
 * rows, templates and observations in stored order and passes every cell to tabular_cell_to_dto,
 * which joins it with its evidence, its column's criticality and the wording helpers. The gate
 * counters are read as they stand in the grid, so after a change to cells recompute_tabular_gate
 * must have run first.
 */
#include "tavrins/tabular/view.hpp"

#include <cmath>

#include <fmt/format.h>

#include "tavrins/tabular/display.hpp"
#include "tavrins/tabular/operations.hpp"

namespace tavrins::tabular {

std::vector<std::string> blocked_reasons(const TabularGateCounters& gate) {
    std::vector<std::string> out;
    // A zero count adds no sentence, so a clear gate yields an empty list. The sentence arrives as
    // a variable, hence fmt::runtime: its placeholder is checked when the call runs, not at
    // compile time.
    const auto add = [&](std::uint32_t count, std::string_view sentence) {
        if (count != 0) out.push_back(fmt::format(fmt::runtime(sentence), count));
    };
    add(gate.unconfirmed_critical, "{} critical cells need individual checkoff");
    add(gate.unconfirmed_included_material, "{} included material cells need checkoff");
    add(gate.stale_or_error, "{} cells are stale or errored");
    add(gate.source_mismatch, "{} source hashes changed");
    return out;
}

std::string_view sureness_label(std::optional<float> sureness) {
    if (!sureness) return "unknown";
    // Both bounds are inclusive, so 0.85 is "high" and 0.6 is "medium", while 0.5999 falls through
    // to "low".
    if (*sureness >= 0.85F) return "high";
    if (*sureness >= 0.6F) return "medium";
    return "low";  // also a value that is not a number, which no comparison admits
}

std::string_view cell_reasoning(const TabularCell& cell) {
    // The gate status is asked before the run state: a rejected cell whose run also failed reports
    // the rejection.
    if (cell.gate_status == TabularGateStatus::Rejected) return "Rejected in source reader; cannot leave the grid.";
    if (cell.gate_status == TabularGateStatus::Gap) return "No sufficiently anchored value was produced.";
    if (cell.run_state == TabularRunState::Error) return "Extraction step failed before a checkable cell was produced.";
    if (cell.run_state == TabularRunState::Stale) {
        return "Source hash changed; rerun before export or Review packet packaging.";
    }
    return "Offline local extraction with citation and sureness evidence.";
}

TabularCellDto tabular_cell_to_dto(const TabularGrid& grid, bool source_hash_current, const TabularCell& cell) {
    // Evidence is looked up by row and column, not by citation id, and may be null; quote and
    // locator then keep their defaults.
    const TabularEvidence* evidence = find_tabular_evidence(grid, cell.row_id, cell.column_id);
    TabularCellDto dto;
    dto.row_id = cell.row_id;
    dto.column_id = cell.column_id;
    if (cell.value) dto.value = tabular_value_display(*cell.value);
    // A cell can hold several citations; the first one stands for it here.
    if (!cell.citations.empty()) dto.citation_id = cell.citations.front();
    dto.sureness_label = std::string(sureness_label(cell.sureness));
    dto.run_state = std::string(contracts::run_state_word(cell.run_state));
    dto.gate_status = std::string(contracts::gate_status_word(cell.gate_status));
    dto.criticality = std::string(contracts::criticality_word(cell_criticality(grid, cell.column_id)));
    dto.source_hash_current = source_hash_current;
    if (evidence != nullptr) {
        dto.quote = evidence->verbatim_quote;
        dto.locator = evidence->locator;
    }
    dto.reasoning = std::string(cell_reasoning(cell));
    return dto;
}

TabularReviewGridDto tabular_grid_to_dto(const TabularGrid& grid) {
    TabularReviewGridDto dto;
    dto.grid_id = grid.grid_id;
    dto.workspace_id = grid.workspace_id;
    dto.title = grid.title;
    dto.subtitle = grid.subtitle;
    // Filled by position, so these values must follow the field order of the gate record.
    dto.gate = {grid.gate.confirmed_critical, grid.gate.total_critical, grid.gate.export_ready(),
                blocked_reasons(grid.gate)};
    for (const TabularColumn& c : grid.columns) {
        dto.columns.push_back({c.column_id, c.label, std::string(answer_type_word(c.answer_type)),
                               std::string(contracts::criticality_word(c.criticality))});
    }
    for (const TabularRow& row : grid.rows) {
        // The closing empty braces are the cell list, filled by the loop below.
        TabularRowDto r{row.row_id, row.document_id, row.document_name, row.source_hash, row.source_hash_current, {}};
        for (const TabularCell& cell : row.cells)
            r.cells.push_back(tabular_cell_to_dto(grid, row.source_hash_current, cell));
        dto.rows.push_back(std::move(r));
    }
    for (const TabularTemplate& t : grid.templates) {
        dto.templates.push_back({t.template_id, t.name, static_cast<std::uint32_t>(t.columns.size())});
    }
    for (const TabularObservation& o : grid.observations) {
        dto.observations.push_back({o.observation_id, o.label, o.detail, o.row_id, o.column_id, o.citation_id});
    }
    return dto;
}

}  // namespace tavrins::tabular
