// The forms in which a review grid's content may leave it: export rows, a
// CSV document and a spreadsheet-compatible JSON document. The export is a
// pure computation over its input: it checks the policy and the sources
// behind the cells, that every cited id is known, and that the leave-grid
// gate is clear, and only then writes anything.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/contracts/tabular_cell.hpp"

namespace tavrins::tabular {

using contracts::TabularCell;
using contracts::TabularEvidence;

// The state code the export admits, for the policy and for every source.
inline constexpr std::uint8_t kAdmittedState = 4;

// A mark on a cell beside its gate status. A hold (one text) and a dispute
// (two texts) keep the cell unconfirmed whatever its status says; a note (two
// texts) does not. The grids built so far set none.
struct CellHold {
    std::string reason;
    bool operator==(const CellHold&) const = default;
};
struct CellNote {
    std::string author;
    std::string text;
    bool operator==(const CellNote&) const = default;
};
struct CellDispute {
    std::string author;
    std::string reason;
    bool operator==(const CellDispute&) const = default;
};
using CellStamp = std::variant<CellHold, CellNote, CellDispute>;

struct TabularExportCell {
    std::optional<CellStamp> stamp;
    TabularCell cell;
    bool included = true;  // a material cell counts in the gate only when included
    bool source_hash_current = true;
    contracts::TabularCriticality criticality = contracts::TabularCriticality::Informational;
    std::uint32_t row_order = 0;
    std::uint32_t column_order = 0;
};

struct TabularExportPolicy {
    std::string policy_id;
    std::vector<std::string> entries;  // not read by the export
    std::uint8_t state = 0;
};

// One admission record per cited source, keyed by citation id.
struct TabularExportSource {
    enum Status : std::uint8_t { Admitted = 0, RefusedUnderPolicy = 1 };  // any other value: unavailable
    std::uint8_t status = Admitted;
    std::string policy_id;
    std::string citation;
    std::string content_hash;
    std::uint64_t byte_length = 0;
    std::uint8_t state = 0;
};

struct TabularExportInput {
    std::vector<TabularExportCell> cells;  // in any order
    std::vector<TabularEvidence> evidence;
    TabularExportPolicy policy;
    std::vector<TabularExportSource> sources;
};

// The nine fields, in column order; raw texts.
struct TabularExportRow {
    std::string row_id;
    std::string column_id;
    std::string display_value;
    std::string citation_id;
    std::string verbatim_quote;
    std::string locator;
    std::string sureness;  // three decimals; empty without one or for a value that is not a number
    std::string gate_status;
    std::string gate_stamp;
    bool operator==(const TabularExportRow&) const = default;

    [[nodiscard]] std::array<std::string_view, 9> fields() const;
};

// "row_id", "column_id", … "gate_stamp": the CSV header and the sheet's columns.
[[nodiscard]] const std::array<std::string_view, 9>& tabular_export_column_names();

struct XlsxTabularExport {
    std::string format = "xlsx-compatible-tabular-export-v1";
    std::string sheet_name = "Tabular Export";
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    bool local_only = true;
    bool canonical_write_attempted = false;
    bool apply_token_minted = false;
    bool operator==(const XlsxTabularExport&) const = default;
};

struct TabularExport {
    std::string csv;
    XlsxTabularExport xlsx;
    std::vector<TabularExportRow> rows;
    bool local_only = true;
    bool canonical_write_attempted = false;
    bool apply_token_minted = false;
};

struct StateMismatch {
    std::uint8_t expected = kAdmittedState;
    std::uint8_t found = 0;
    bool operator==(const StateMismatch&) const = default;
};
struct SourceRefusedUnderPolicy {
    std::string citation;
    std::string policy_id;
    bool operator==(const SourceRefusedUnderPolicy&) const = default;
};
struct SourceUnavailable {
    std::string citation;
    bool operator==(const SourceUnavailable&) const = default;
};
struct LeaveGridBlocked {
    contracts::LeaveGridReport report;
    std::vector<TabularExportRow> rows;
    bool operator==(const LeaveGridBlocked&) const = default;
};
struct DuplicateCitation {
    std::string citation;
    bool operator==(const DuplicateCitation&) const = default;
};
struct CitationWithoutEvidence {
    std::string citation;
    bool operator==(const CitationWithoutEvidence&) const = default;
};
using TabularExportError = std::variant<StateMismatch, SourceRefusedUnderPolicy, SourceUnavailable, LeaveGridBlocked,
                                        DuplicateCitation, CitationWithoutEvidence>;

// Policy and sources, then the cited ids against the admitted sources, then
// the rows, then the gate; the first refusal ends it and nothing is written.
[[nodiscard]] std::expected<TabularExport, TabularExportError> build_tabular_export(const TabularExportInput& input);

[[nodiscard]] std::expected<void, TabularExportError> check_tabular_export_preconditions(
    const TabularExportPolicy& policy, const std::vector<TabularExportSource>& sources);

// One row per citation of each cell (one for a cell without), cells sorted
// stably by row order, column order, row id, column id.
[[nodiscard]] std::expected<std::vector<TabularExportRow>, TabularExportError> build_tabular_export_rows(
    const TabularExportInput& input);

// Neither confirmed nor corrected, or held or disputed.
[[nodiscard]] bool is_unconfirmed(const TabularExportCell& cell);

// The leave-grid report over a grid's cells, the one gate every way out of a
// grid passes: unconfirmed critical cells, unconfirmed included material
// cells, stale or errored cells, cells of a moved source.
[[nodiscard]] contracts::LeaveGridReport leave_grid_report(const std::vector<TabularExportCell>& cells);

// "konnte ich nicht sicher belegen" for a gap or no value, "UNBESTAETIGT"
// for an unchecked critical cell, the value otherwise.
[[nodiscard]] std::string export_display_value(const TabularExportCell& cell);
[[nodiscard]] std::string export_gate_stamp(const TabularExportCell& cell);

// The CSV text: the header line and one line per row, each ending in a line
// feed. A field a spreadsheet would run as a formula is written with a
// leading "'" (plain numbers and amounts stay as they are); then a field with
// a comma, semicolon, TAB, quote or line break is quoted with inner quotes
// doubled, so a spreadsheet that splits at any of the three reads it whole.
[[nodiscard]] std::string write_tabular_export_csv(const std::vector<TabularExportRow>& rows);

[[nodiscard]] XlsxTabularExport build_xlsx_tabular_export(const std::vector<TabularExportRow>& rows);

// The spreadsheet record as indented JSON, line feeds only, none at the end.
[[nodiscard]] std::string write_tabular_export_json(const XlsxTabularExport& sheet);

}  // namespace tavrins::tabular
