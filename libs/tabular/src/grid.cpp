/*
 * Builds the parts of a tabular grid and keeps its gate counters. The new_ functions copy their
 * string arguments into owned values, and the cell builders for text and fees both go through
 * new_tabular_cell. recompute_tabular_gate derives the counters from columns and rows, so it has
 * to run after either changes. Cells are tied to columns only by column id.
 */
#include "tavrins/tabular/grid.hpp"

#include <map>

#include <fmt/format.h>

namespace tavrins::tabular {

std::string_view answer_type_word(TabularAnswerType type) {
    switch (type) {
        case TabularAnswerType::Text:
            return "text";
        case TabularAnswerType::Enum:
            return "enum";
        case TabularAnswerType::Date:
            return "date";
        case TabularAnswerType::Currency:
            return "currency";
        case TabularAnswerType::Boolean:
            return "boolean";
        case TabularAnswerType::List:
            return "list";
    }
    // Reached only for a value outside the enumerators; it is worded as text.
    return "text";
}

// The extraction key is derived from the id, so "col-fees" gets "extract:col-fees:v1" and renaming
// a column changes its key as well.
TabularColumn new_tabular_column(std::string_view column_id, std::string_view label, TabularAnswerType answer_type,
                                 TabularAnswerFormat answer_format, TabularCriticality criticality) {
    return {std::string(column_id),   std::string(label), fmt::format("extract:{}:v1", column_id),
            std::move(answer_format), criticality,        answer_type};
}

TabularCell new_tabular_cell(std::string_view row_id, std::string_view column_id, std::optional<TabularCellValue> value,
                             std::vector<std::string> citations, float sureness, TabularRunState run_state,
                             TabularGateStatus gate_status) {
    // The braces fill the members by position. Swapping two string members in the struct would
    // still compile and would put the values in the wrong places.
    return {std::string(row_id),
            std::string(column_id),
            std::move(citations),
            std::string(kOfflineExtractor),
            std::nullopt,
            std::move(value),
            sureness,
            gate_status,
            run_state};
}

// Makes a finished cell with exactly one citation. An empty citation argument still gives a list
// of one empty string, which later code does not treat as uncited.
TabularCell new_text_cell(std::string_view row_id, std::string_view column_id, std::string_view text,
                          std::string_view citation, float sureness, TabularGateStatus gate_status) {
    return new_tabular_cell(row_id, column_id, contracts::CellText{std::string(text)}, {std::string(citation)},
                            sureness, TabularRunState::Done, gate_status);
}

// Column and currency are fixed here. The amount is in minor units, so 600 means 6.00.
TabularCell new_fee_cell(std::string_view row_id, std::int64_t amount_minor, std::string_view citation, float sureness,
                         TabularGateStatus gate_status) {
    return new_tabular_cell(row_id, "col-fees", contracts::Money{amount_minor, "EUR"}, {std::string(citation)},
                            sureness, TabularRunState::Done, gate_status);
}

TabularRow new_tabular_row(std::string_view row_id, std::string_view document_id, std::string_view document_name,
                           std::string_view source_hash, bool source_hash_current, std::vector<TabularCell> cells) {
    return {std::string(row_id),      std::string(document_id), std::string(document_name),
            std::string(source_hash), std::move(cells),         source_hash_current};
}

// Counts into a fresh object and assigns it at the end, so old counts never carry over and a
// second call gives the same result.
void recompute_tabular_gate(TabularGrid& grid) {
    std::map<std::string_view, TabularCriticality> criticality;
    for (const TabularColumn& column : grid.columns) criticality.insert_or_assign(column.column_id, column.criticality);

    TabularGateCounters gate;
    for (const TabularRow& row : grid.rows) {
        for (const TabularCell& cell : row.cells) {
            const auto found = criticality.find(cell.column_id);
            // A cell whose column is unknown counts as Informational: it cannot raise the critical
            // or material counters, but staleness and source mismatch still apply to it.
            const auto kind = found == criticality.end() ? TabularCriticality::Informational : found->second;
            const bool settled = contracts::is_settled(cell.gate_status);
            if (kind == TabularCriticality::Critical) {
                ++gate.total_critical;
                // Each critical cell raises exactly one of the two, which keeps total_critical
                // equal to confirmed plus unconfirmed.
                ++(settled ? gate.confirmed_critical : gate.unconfirmed_critical);
            }
            if (kind == TabularCriticality::Material && !settled) ++gate.unconfirmed_included_material;
            if (contracts::is_stale_or_error(cell.run_state)) ++gate.stale_or_error;
            // Counts cells, not rows: a row of five cells whose source hash is out of date adds 5.
            if (!row.source_hash_current) ++gate.source_mismatch;
        }
    }
    grid.gate = gate;
}

// Gives Informational for an unknown column id, as recompute_tabular_gate does, so both treat a
// stray cell alike.
TabularCriticality cell_criticality(const TabularGrid& grid, std::string_view column_id) {
    for (const TabularColumn& column : grid.columns) {
        if (column.column_id == column_id) return column.criticality;
    }
    return TabularCriticality::Informational;
}

}  // namespace tavrins::tabular
