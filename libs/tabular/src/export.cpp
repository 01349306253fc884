/*
 * Flattens grid cells into export rows and writes them as CSV, as a sheet structure, and from that
 * sheet as JSON. build_tabular_export is the gated path: it checks policy and sources, matches
 * each citation to an admitted source, builds the rows, and then refuses if the leave-grid report
 * counts anything. Only after that does it write the CSV and the sheet. The writers share one
 * column order, which TabularExportRow::fields and tabular_export_column_names have to keep in
 * step.
 */
#include "tavrins/tabular/export.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/wire/json_string.hpp"

namespace tavrins::tabular {
namespace {

using contracts::GateStatus;
using contracts::TabularCriticality;

// Serves as both display value and stamp of a Gap cell, and as the display value of a cell that
// holds no value, whatever its gate status.
constexpr std::string_view kUnsupported = "konnte ich nicht sicher belegen";
constexpr std::string_view kUnconfirmed = "UNBESTAETIGT";
// The export's string form is fixed byte for byte, apart from the record writers'.
constexpr auto kExportStrings = wire::JsonStringRules::TabularExport;

std::string money_text(const contracts::Money& m) {
    return fmt::format("{} {}", contracts::amount_with_cents(m.amount_minor), m.currency_code);
}

struct ItemText {
    std::string operator()(const contracts::CellText& v) const { return v.text; }
    std::string operator()(const contracts::CellEnum& v) const { return v.option; }
    std::string operator()(const contracts::CellDate& v) const { return v.date; }
    std::string operator()(const contracts::Money& v) const { return money_text(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
};

// Adds the list case to ItemText. Declaring operator() here hides the inherited overloads, so the
// using line has to bring them back or std::visit would find no match for the single-value kinds.
struct ValueText : ItemText {
    using ItemText::operator();
    std::string operator()(const contracts::CellList& items) const {
        std::string out;
        for (const auto& item : items) {
            // The separator contains a semicolon, so csv_field puts quotes around a list that has
            // one.
            if (!out.empty()) out += "; ";
            out += std::visit(ItemText{}, item);
        }
        return out;
    }
};

// Gives an empty field when there is no figure or it is NaN or infinite, and otherwise three
// decimals: 0.94 becomes "0.940".
std::string sureness_text(const std::optional<float>& sureness) {
    if (!sureness || !std::isfinite(*sureness)) return {};
    return fmt::format("{:.3f}", static_cast<double>(*sureness));
}

// Plain ASCII comparisons keep the locale out of it, and the bytes of multi-byte characters,
// negative where char is signed, simply fail the test.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A number or amount as the formatters write one: "-12", "-0.05 EUR", "6%".
bool is_plain_amount(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    // Marks where the digits begin, so that a lone "-" or "-A1" is refused for having none after
    // the sign.
    const std::size_t digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits) return false;
    if (i < text.size() && text[i] == '.') {
        // A point needs at least one digit behind it: "-5." is refused, "-5.0" goes on.
        const std::size_t cents = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == cents) return false;
    }
    if (i < text.size() && text[i] == '%') ++i;
    if (i < text.size() && text[i] == ' ') {
        // After a space there must be letters up to the end, so "-5 EUR" passes and "-5 " with
        // nothing behind it does not.
        const std::size_t code = ++i;
        while (i < text.size() && is_letter(text[i])) ++i;
        if (i == code) return false;
    }
    // The whole text must have been consumed. "-12+A1" stops at the plus with i at 3 of 6, so it
    // does not count as an amount and guarded puts the apostrophe in front.
    return i == text.size();
}

// What a spreadsheet may strip from the front of a field before it looks for
// a formula: Unicode white space, and every other control character, which
// some spreadsheets' trimming also takes.
bool is_leading_blank(char32_t c) { return c < 0x20 || platform::is_white_space(c); }

// `field` from its first character that is not a leading blank.
std::string_view without_leading_blanks(std::string_view field) {
    std::size_t at = 0;
    while (at < field.size()) {
        // Steps by whole characters, since Unicode white space can take several bytes in UTF-8.
        const platform::Utf8Char c = platform::decode_utf8(field, at);
        // A malformed byte ends the scan and counts as content, so c.length is used only for a
        // well-formed character.
        if (!c.well_formed || !is_leading_blank(c.code_point)) break;
        at += c.length;
    }
    return field.substr(at);
}

// A spreadsheet runs a field that starts like a formula, also behind blanks
// once it is told to remove them; the leading "'" makes it text.
std::string guarded(std::string_view field) {
    const std::string_view start = without_leading_blanks(field);
    // The empty test has to come first, because front() on an empty view is undefined. A negative
    // amount such as "-12 EUR" is let through unchanged so it stays a number, while "=A1" and even
    // "+5" get the apostrophe, as is_plain_amount accepts no plus.
    if (start.empty() || std::string_view("=+-@").find(start.front()) == std::string_view::npos ||
        is_plain_amount(start)) {
        return std::string(field);
    }
    // The apostrophe goes before the blanks, not after them, and the field's own text is kept
    // whole.
    return "'" + std::string(field);
}

// Besides RFC 4180's comma, quote and line ends, a semicolon and a TAB are
// quoted too: spreadsheets offer them as separators beside the comma (German
// users keep the semicolon ticked), and an unquoted one would split the row.
std::string csv_field(std::string_view raw) {
    // Guarding comes before quoting, since a field already wrapped in quotes would start with '"'
    // and the formula test would no longer see its real first character.
    std::string field = guarded(raw);
    if (field.find_first_of(",;\t\"\n\r") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        // A quote inside the field is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Fills what depends on the cell alone. The three empty places are citation id, quote and locator,
// which build_tabular_export_rows sets per citation; the values are matched by position, so the
// member order matters.
TabularExportRow row_of(const TabularExportCell& c) {
    return {c.cell.row_id,
            c.cell.column_id,
            export_display_value(c),
            {},
            {},
            {},
            sureness_text(c.cell.sureness),
            std::string(contracts::gate_status_word(c.cell.gate_status)),
            export_gate_stamp(c)};
}

}  // namespace

// The views point into this row and last only as long as it does. Their order must match
// tabular_export_column_names, because headers and values are paired by position alone.
std::array<std::string_view, 9> TabularExportRow::fields() const {
    return {row_id, column_id, display_value, citation_id, verbatim_quote, locator, sureness, gate_status, gate_stamp};
}

const std::array<std::string_view, 9>& tabular_export_column_names() {
    static constexpr std::array<std::string_view, 9> kNames = {"row_id",      "column_id",      "display_value",
                                                               "citation_id", "verbatim_quote", "locator",
                                                               "sureness",    "gate_status",    "gate_stamp"};
    return kNames;
}

// The order of the tests decides the text. An empty cell reads as unsupported even when Confirmed;
// next, a critical value is withheld while Pending or Rejected; anything else shows its value. A
// rejected critical fee therefore exports kUnconfirmed, while a pending Material text is written
// out as it stands.
std::string export_display_value(const TabularExportCell& c) {
    if (c.cell.gate_status == GateStatus::Gap || !c.cell.value) return std::string(kUnsupported);
    if (c.criticality == TabularCriticality::Critical &&
        (c.cell.gate_status == GateStatus::Pending || c.cell.gate_status == GateStatus::Rejected)) {
        return std::string(kUnconfirmed);
    }
    // Dereferencing is allowed here because the first test has already returned for a cell without
    // a value.
    return std::visit(ValueText{}, *c.cell.value);
}

// Describes the decision separately from the display value: a critical Rejected cell is stamped
// "ABGELEHNT" although its value reads kUnconfirmed. Criticality changes the stamp only while the
// status is Pending.
std::string export_gate_stamp(const TabularExportCell& c) {
    switch (c.cell.gate_status) {
        case GateStatus::Pending:
            return c.criticality == TabularCriticality::Critical ? std::string(kUnconfirmed) : "OFFEN";
        case GateStatus::Confirmed:
            return "BESTAETIGT";
        case GateStatus::Corrected:
            return "KORRIGIERT";
        case GateStatus::Rejected:
            return "ABGELEHNT";
        case GateStatus::Gap:
            return std::string(kUnsupported);
    }
    // Reached only if the status is none of the enumerators above; such a cell is stamped as
    // unconfirmed.
    return std::string(kUnconfirmed);
}

// Stops at the first failure, with the policy tested before the sources and the sources in their
// given order. For one source, a wrong state is reported ahead of its status.
std::expected<void, TabularExportError> check_tabular_export_preconditions(
    const TabularExportPolicy& policy, const std::vector<TabularExportSource>& sources) {
    if (policy.state != kAdmittedState) return std::unexpected(StateMismatch{kAdmittedState, policy.state});
    for (const TabularExportSource& source : sources) {
        if (source.state != kAdmittedState) return std::unexpected(StateMismatch{kAdmittedState, source.state});
        if (source.status == TabularExportSource::RefusedUnderPolicy) {
            return std::unexpected(SourceRefusedUnderPolicy{source.citation, source.policy_id});
        }
        // Catches every status other than Admitted that the policy refusal above has not already
        // taken.
        if (source.status != TabularExportSource::Admitted) return std::unexpected(SourceUnavailable{source.citation});
    }
    return {};
}

std::expected<std::vector<TabularExportRow>, TabularExportError> build_tabular_export_rows(
    const TabularExportInput& input) {
    // The keys and pointers refer into input.evidence, which outlives this map, so nothing is
    // copied.
    std::map<std::string_view, const TabularEvidence*> evidence;
    for (const TabularEvidence& e : input.evidence) {
        // emplace leaves an existing entry alone and returns false, which turns a repeated
        // citation id into an error instead of letting one quote silently win.
        if (!evidence.emplace(e.citation_id, &e).second) return std::unexpected(DuplicateCitation{e.citation_id});
    }
    std::vector<const TabularExportCell*> cells;
    for (const auto& c : input.cells) cells.push_back(&c);
    // Sorts pointers, so the input keeps its order. The ids break ties between equal row and
    // column orders, and cells equal in all four keys stay in input order.
    std::ranges::stable_sort(cells, [](const TabularExportCell* a, const TabularExportCell* b) {
        return std::tie(a->row_order, a->column_order, a->cell.row_id, a->cell.column_id) <
               std::tie(b->row_order, b->column_order, b->cell.row_id, b->cell.column_id);
    });
    std::vector<TabularExportRow> rows;
    for (const TabularExportCell* c : cells) {
        // A cell without citations still yields one row, with its citation fields empty. A cell
        // with two citations yields two rows that repeat the value and stamp.
        if (c->cell.citations.empty()) {
            rows.push_back(row_of(*c));
            continue;
        }
        for (const std::string& citation : c->cell.citations) {
            const auto found = evidence.find(citation);
            // One citation without evidence fails the whole build; the rows collected so far are
            // dropped.
            if (found == evidence.end()) return std::unexpected(CitationWithoutEvidence{citation});
            TabularExportRow row = row_of(*c);
            row.citation_id = found->second->citation_id;
            row.verbatim_quote = found->second->verbatim_quote;
            row.locator = found->second->locator;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

bool is_unconfirmed(const TabularExportCell& c) {
    // A stamp of any kind other than CellNote makes the cell unconfirmed, even where its gate
    // status is settled.
    if (c.stamp && !std::holds_alternative<CellNote>(*c.stamp)) return true;
    return !contracts::is_settled(c.cell.gate_status);
}

// The counters are independent, so one cell can raise several of them. Only Material cells are
// filtered by included; a critical cell counts whether it is included or not, and staleness and
// source mismatch count at every criticality.
contracts::LeaveGridReport leave_grid_report(const std::vector<TabularExportCell>& cells) {
    contracts::LeaveGridReport report;
    for (const TabularExportCell& c : cells) {
        const bool unconfirmed = is_unconfirmed(c);
        if (c.criticality == TabularCriticality::Critical && unconfirmed) ++report.unconfirmed_critical;
        if (c.criticality == TabularCriticality::Material && c.included && unconfirmed)
            ++report.unconfirmed_included_material;
        if (contracts::is_stale_or_error(c.cell.run_state)) ++report.stale_or_error;
        if (!c.source_hash_current) ++report.source_mismatch;
    }
    return report;
}

// The header skips csv_field because the fixed names hold no character that needs quoting. Each
// line ends in '\n', the last one too, and with no rows the result is just the header.
std::string write_tabular_export_csv(const std::vector<TabularExportRow>& rows) {
    std::string out;
    for (std::size_t i = 0; i < tabular_export_column_names().size(); ++i) {
        if (i != 0) out += ',';
        out += tabular_export_column_names()[i];
    }
    out += '\n';
    for (const TabularExportRow& row : rows) {
        // The comma follows this flag and not the text written so far, so empty fields keep their
        // place and each row has nine columns.
        bool first = true;
        for (std::string_view field : row.fields()) {
            if (!first) out += ',';
            first = false;
            out += csv_field(field);
        }
        out += '\n';
    }
    return out;
}

XlsxTabularExport build_xlsx_tabular_export(const std::vector<TabularExportRow>& rows) {
    XlsxTabularExport sheet;
    for (std::string_view name : tabular_export_column_names()) sheet.columns.emplace_back(name);
    for (const TabularExportRow& row : rows) {
        const auto fields = row.fields();
        sheet.rows.emplace_back(fields.begin(), fields.end());
    }
    return sheet;
}

// Builds the JSON by hand, with spacing and line breaks as part of the output, so a change of
// layout changes the bytes. Strings go through append_json_string with the export rules, and there
// is no newline after the closing brace.
std::string write_tabular_export_json(const XlsxTabularExport& sheet) {
    std::string out = "{\n  \"format\": ";
    wire::append_json_string(out, sheet.format, kExportStrings);
    out += ",\n  \"sheet_name\": ";
    wire::append_json_string(out, sheet.sheet_name, kExportStrings);
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    out +=
        fmt::format(",\n  \"local_only\": {},\n  \"canonical_write_attempted\": {},\n  \"apply_token_minted\": {},\n",
                    flag(sheet.local_only), flag(sheet.canonical_write_attempted), flag(sheet.apply_token_minted));
    out += "  \"columns\": [\n";
    for (std::size_t i = 0; i < sheet.columns.size(); ++i) {
        out += "    ";
        wire::append_json_string(out, sheet.columns[i], kExportStrings);
        // Comparing i + 1 with the size leaves the comma off the last entry without computing
        // size() - 1, which would wrap around for an empty list.
        out += i + 1 < sheet.columns.size() ? ",\n" : "\n";
    }
    out += "  ],\n  \"rows\": [\n";
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        out += "    [\n";
        const auto& values = sheet.rows[r];
        for (std::size_t i = 0; i < values.size(); ++i) {
            out += "      ";
            wire::append_json_string(out, values[i], kExportStrings);
            out += i + 1 < values.size() ? ",\n" : "\n";
        }
        out += r + 1 < sheet.rows.size() ? "    ],\n" : "    ]\n";
    }
    out += "  ]\n}";
    return out;
}

// Returns either a complete export or one error. The steps run from admission to content, so a
// refused policy or source is reported before anything about citations or unconfirmed cells.
std::expected<TabularExport, TabularExportError> build_tabular_export(const TabularExportInput& input) {
    if (auto admitted = check_tabular_export_preconditions(input.policy, input.sources); !admitted) {
        return std::unexpected(admitted.error());
    }
    // Both sets hold views into the input's strings, which stay alive for the whole call.
    // Citations shared by several cells collapse to one entry.
    std::set<std::string_view> cited;
    for (const auto& c : input.cells) cited.insert(c.cell.citations.begin(), c.cell.citations.end());
    std::set<std::string_view> sourced;
    for (const auto& s : input.sources) {
        if (s.status == TabularExportSource::Admitted) sourced.insert(s.citation);
    }
    // Covers citations that have no source entry at all, which the precondition check cannot
    // notice as it walks only the listed sources. The set is ordered, so the smallest missing id
    // is the one reported.
    for (std::string_view id : cited) {
        if (!sourced.contains(id)) return std::unexpected(SourceUnavailable{std::string(id)});
    }
    auto rows = build_tabular_export_rows(input);
    if (!rows) return std::unexpected(rows.error());
    const contracts::LeaveGridReport report = leave_grid_report(input.cells);
    // Any difference from an untouched report blocks the export: a single pending critical cell
    // sets unconfirmed_critical to 1 and is enough. The rows were built first so that they can
    // travel with the error.
    if (report != contracts::LeaveGridReport{}) return std::unexpected(LeaveGridBlocked{report, std::move(*rows)});
    TabularExport out;
    out.csv = write_tabular_export_csv(*rows);
    out.xlsx = build_xlsx_tabular_export(*rows);
    // The move has to come last, since both the CSV and the sheet are made from these rows.
    out.rows = std::move(*rows);
    return out;
}

}  // namespace tavrins::tabular
