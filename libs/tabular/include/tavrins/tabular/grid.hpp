// The in-memory review grid: source documents as rows, questions as
// columns, one answer per cell, and the gate counters that say what still
// keeps the grid's content from leaving it.
//
// A grid owns all of its parts; references inside it are plain ids that may
// lead nowhere. After construction and after every change to a cell the
// counters equal what recompute_tabular_gate derives from the cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavrins/contracts/tabular_cell.hpp"

namespace tavrins::tabular {

using contracts::TabularCell;
using contracts::TabularCellValue;
using contracts::TabularCriticality;
using contracts::TabularEvidence;
using contracts::TabularGateStatus;
using contracts::TabularListItem;
using contracts::TabularRunState;

enum class TabularAnswerType : std::uint8_t { Text = 0, Enum = 1, Date = 2, Currency = 3, Boolean = 4, List = 5 };

// "text", "enum", "date", "currency", "boolean", "list".
[[nodiscard]] std::string_view answer_type_word(TabularAnswerType type);

// The answer type of a column with its parameters; the extraction step that
// reads them is not part of this library.
struct TextFormat {
    bool operator==(const TextFormat&) const = default;
};
struct EnumFormat {
    std::vector<std::string> options;
    bool operator==(const EnumFormat&) const = default;
};
struct DateFormat {
    std::string pattern;
    bool operator==(const DateFormat&) const = default;
};
struct CurrencyFormat {
    std::string currency_code;
    bool operator==(const CurrencyFormat&) const = default;
};
struct BooleanFormat {
    bool operator==(const BooleanFormat&) const = default;
};
struct ListFormat {
    bool operator==(const ListFormat&) const = default;
};
using TabularAnswerFormat = std::variant<TextFormat, EnumFormat, DateFormat, CurrencyFormat, BooleanFormat, ListFormat>;

struct TabularColumn {
    std::string column_id;
    std::string label;
    std::string prompt_id;  // "extract:{column id}:v1"
    TabularAnswerFormat answer_format;
    TabularCriticality criticality = TabularCriticality::Informational;
    TabularAnswerType answer_type = TabularAnswerType::Text;
    bool operator==(const TabularColumn&) const = default;
};

struct TabularRow {
    std::string row_id;
    std::string document_id;
    std::string document_name;
    std::string source_hash;  // the hash the cells were extracted against
    std::vector<TabularCell> cells;
    bool source_hash_current = true;  // false once the document changed
    bool operator==(const TabularRow&) const = default;
};

struct TabularTemplate {
    std::string template_id;
    std::string name;
    std::vector<TabularColumn> columns;
    std::string category;
    bool operator==(const TabularTemplate&) const = default;
};

struct TabularObservation {
    std::string observation_id;
    std::string label;
    std::string detail;
    std::string row_id;
    std::string column_id;
    std::string citation_id;
    bool operator==(const TabularObservation&) const = default;
};

struct TabularGateCounters {
    std::uint32_t confirmed_critical = 0;
    std::uint32_t total_critical = 0;
    std::uint32_t unconfirmed_critical = 0;
    std::uint32_t unconfirmed_included_material = 0;
    std::uint32_t stale_or_error = 0;
    std::uint32_t source_mismatch = 0;  // cells, not rows
    bool operator==(const TabularGateCounters&) const = default;

    // The four blocking counters are all zero.
    [[nodiscard]] bool export_ready() const {
        return unconfirmed_critical == 0 && unconfirmed_included_material == 0 && stale_or_error == 0 &&
               source_mismatch == 0;
    }
};

struct TabularGrid {
    std::string workspace_id;
    std::string grid_id;
    std::string title;
    std::string subtitle;
    std::string base_checkpoint;
    std::vector<TabularColumn> columns;
    std::vector<TabularRow> rows;
    std::vector<TabularEvidence> evidence;
    std::vector<TabularTemplate> templates;
    std::vector<TabularObservation> observations;
    TabularGateCounters gate;
    bool operator==(const TabularGrid&) const = default;
};

inline constexpr std::string_view kOfflineExtractor = "local-tabular-offline";

[[nodiscard]] TabularColumn new_tabular_column(std::string_view column_id, std::string_view label,
                                               TabularAnswerType answer_type, TabularAnswerFormat answer_format,
                                               TabularCriticality criticality);

[[nodiscard]] TabularCell new_tabular_cell(std::string_view row_id, std::string_view column_id,
                                           std::optional<TabularCellValue> value, std::vector<std::string> citations,
                                           float sureness, TabularRunState run_state, TabularGateStatus gate_status);

// A done Text cell with one citation.
[[nodiscard]] TabularCell new_text_cell(std::string_view row_id, std::string_view column_id, std::string_view text,
                                        std::string_view citation, float sureness, TabularGateStatus gate_status);

// A done "col-fees" cell of `amount_minor` EUR with one citation.
[[nodiscard]] TabularCell new_fee_cell(std::string_view row_id, std::int64_t amount_minor, std::string_view citation,
                                       float sureness, TabularGateStatus gate_status);

[[nodiscard]] TabularRow new_tabular_row(std::string_view row_id, std::string_view document_id,
                                         std::string_view document_name, std::string_view source_hash,
                                         bool source_hash_current, std::vector<TabularCell> cells);

// Replaces the six counters with what the cells say. A column id given twice
// counts by the later column; a cell of no column counts as informational.
void recompute_tabular_gate(TabularGrid& grid);

// The criticality of the first column with this id, informational for none.
[[nodiscard]] TabularCriticality cell_criticality(const TabularGrid& grid, std::string_view column_id);

}  // namespace tavrins::tabular
