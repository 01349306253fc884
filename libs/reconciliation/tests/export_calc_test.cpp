// The CSV export as a spreadsheet reads it: LibreOffice Calc converts it to
// a flat OpenDocument sheet, and every cell must hold the export's text.
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "export_fixture.hpp"
#include "tavrins/reconciliation/leave_grid.hpp"
#include "tavrins/reconciliation/ledger.hpp"
#include "tavrins/testing/office.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::tabular {
namespace {

namespace fs = std::filesystem;

struct SheetCell {
    std::string type;     // office:value-type
    std::string value;    // office:value of a number
    std::string formula;  // table:formula, when the cell computes
    std::string text;     // the paragraphs, joined by line feeds
};

std::string unescape(std::string_view xml) {
    std::string out;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] != '&') {
            out += xml[i];
            continue;
        }
        const std::size_t end = xml.find(';', i);
        const std::string_view entity = xml.substr(i + 1, end - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        i = end;
    }
    return out;
}

std::string attribute(std::string_view tag, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) return {};
    const std::size_t start = at + key.size();
    return unescape(tag.substr(start, tag.find('"', start) - start));
}

// A paragraph's text with its tab elements as the TABs they stand for.
std::string with_tabs(std::string text) {
    constexpr std::string_view kTab = "<text:tab/>";
    for (std::size_t at = 0; (at = text.find(kTab, at)) != std::string::npos; ++at) text.replace(at, kTab.size(), "\t");
    return text;
}

// The rows of the first table, trailing empty cells dropped.
std::vector<std::vector<SheetCell>> read_fods(const std::string& xml) {
    std::vector<std::vector<SheetCell>> rows;
    std::size_t pos = 0;
    while ((pos = xml.find("<table:table-row", pos)) != std::string::npos) {
        const std::size_t row_end = xml.find("</table:table-row>", pos);
        const std::string row = xml.substr(pos, row_end - pos);
        pos = row_end;
        std::vector<SheetCell> cells;
        std::size_t c = 0;
        while ((c = row.find("<table:table-cell", c)) != std::string::npos) {
            const std::size_t tag_end = row.find('>', c);
            const std::string tag = row.substr(c, tag_end - c + 1);
            SheetCell cell{attribute(tag, "office:value-type"),
                           attribute(tag, "office:value"),
                           attribute(tag, "table:formula"),
                           {}};
            std::size_t close = tag_end;
            if (tag[tag.size() - 2] != '/') {
                close = row.find("</table:table-cell>", tag_end);
                const std::string body = row.substr(tag_end + 1, close - tag_end - 1);
                std::size_t p = 0;
                bool first = true;
                while ((p = body.find("<text:p>", p)) != std::string::npos) {
                    const std::size_t p_end = body.find("</text:p>", p);
                    if (!first) cell.text += '\n';
                    first = false;
                    cell.text += unescape(with_tabs(body.substr(p + 8, p_end - p - 8)));
                    p = p_end;
                }
            }
            const std::string repeated = attribute(tag, "table:number-columns-repeated");
            const int times = repeated.empty() ? 1 : std::stoi(repeated);
            for (int i = 0; i < times && i < 64; ++i) cells.push_back(cell);
            c = close;
        }
        while (!cells.empty() && cells.back().type.empty()) cells.pop_back();
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Comma-separated UTF-8 from line 1, as Calc's import dialog has it.
constexpr std::string_view kCsvImport = "CSV:44,34,76,1";
// The same with "Remove spaces" and "Evaluate formulas" ticked, a choice
// Calc keeps once a user has made it.
constexpr std::string_view kCsvImportTrimmedWithFormulas = "CSV:44,34,76,1,,1033,false,false,false,false,true,0,true";

// Comma, semicolon and TAB all ticked as separators, as German users keep
// the semicolon beside the comma.
constexpr std::string_view kCsvImportCommaSemicolonTab = "CSV:44/59/9,34,76,1";

// The export's CSV as Calc imports it with `filter`: the rows of its sheet,
// or a failure that shows what soffice said.
std::optional<std::vector<std::vector<SheetCell>>> calc_sheet(const TabularExport& out, std::string_view filter) {
    tavrins::testing::TempDir dir;
    const fs::path csv = dir.path() / "export.csv";
    std::ofstream(csv, std::ios::binary) << out.csv;
    const auto office = tavrins::testing::run_office(
        dir.path(),
        {"--infilter=" + std::string(filter), "--convert-to", "fods", "--outdir", dir.path().string(), csv.string()});
    std::ifstream in(dir.path() / "export.fods");
    if (!in.good()) {
        ADD_FAILURE() << "no export.fods\n" << office.describe();
        return std::nullopt;
    }
    std::stringstream xml;
    xml << in.rdbuf();
    return read_fods(xml.str());
}

// Converts the export's CSV with LibreOffice and compares every cell with
// the export rows: quotes, commas and line breaks intact, the sureness as a
// number, a guarded field as text beginning with "'".
void expect_calc_reads_as_exported(const TabularExport& out, std::string_view filter = kCsvImport) {
    const auto read = calc_sheet(out, filter);
    ASSERT_TRUE(read);
    const auto& sheet = *read;

    ASSERT_EQ(sheet.size(), out.rows.size() + 1);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(sheet[0][i].text, tabular_export_column_names()[i]);
    for (std::size_t r = 0; r < out.rows.size(); ++r) {
        const auto fields = out.rows[r].fields();
        const auto& cells = sheet[r + 1];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const SheetCell empty{};
            const SheetCell& cell = i < cells.size() ? cells[i] : empty;
            const std::string_view field = fields[i];
            if (i == 6 && !field.empty()) {
                EXPECT_EQ(cell.type, "float") << field;
                EXPECT_DOUBLE_EQ(std::stod(cell.value), std::stod(std::string(field)));
            } else if (!field.empty() && std::string_view("=+-@").find(field.front()) != std::string_view::npos) {
                EXPECT_EQ(cell.type, "string") << field;
                EXPECT_EQ(cell.text, "'" + std::string(field));
            } else {
                EXPECT_EQ(cell.text, field) << "row " << r << " column " << i;
            }
        }
    }
}

TEST(TabularExportCalc, EveryCellReadsAsExported) {
    auto input = testing::clear_input();
    input.cells[0].cell.value = contracts::CellText{"Lizenz, weltweit \"exklusiv\"\nzweite Zeile"};
    input.cells[0].cell.sureness = 0.94F;
    input.cells[2].cell.value = contracts::CellText{"=1+1"};
    input.cells[2].cell.gate_status = contracts::GateStatus::Confirmed;
    input.evidence[1].verbatim_quote = "-2+3+cmd|' /C calc'!A0";
    const auto out = build_tabular_export(input);
    ASSERT_TRUE(out.has_value());
    expect_calc_reads_as_exported(*out);
}

// A grid of one confirmed column whose rows hold `values`, in order.
template <std::size_t N>
TabularExportInput one_column_of(const std::string (&values)[N]) {
    TabularExportInput input = testing::clear_input();
    input.cells.clear();
    for (std::uint32_t i = 0; i < N; ++i) {
        auto c = testing::cell("r" + std::to_string(i), "a", {}, contracts::GateStatus::Confirmed,
                               contracts::TabularCriticality::Informational, i, 0);
        c.cell.value = contracts::CellText{values[i]};
        input.cells.push_back(std::move(c));
    }
    return input;
}

// A field holding a separator Calc was told to split at stays one cell, and
// every later column stays in its place.
TEST(TabularExportCalc, EveryRowReadsWholeWithSemicolonAndTabAsSeparators) {
    const std::string values[] = {"=SUMME(1;2)", "Lizenz; weltweit", "Spalte\tzwei", "a;b\tc,d", ";"};
    const auto out = build_tabular_export(one_column_of(values));
    ASSERT_TRUE(out.has_value());
    expect_calc_reads_as_exported(*out, kCsvImportCommaSemicolonTab);
}

// The reconciliation's leave grid once a person has confirmed every cell:
// the CSV its download carries.
TEST(TabularExportCalc, ConfirmedReconciliationGridReadsAsExported) {
    const auto ledger = reconciliation::load_reconciliation_fixture().value();
    auto grid = reconciliation::build_reconciliation_leave_grid(
        "cp", reconciliation::reconcile_verguetung(ledger.invoices, ledger.payments));
    for (auto& c : grid.content.cells) c.cell.gate_status = contracts::GateStatus::Confirmed;
    const auto out = build_tabular_export(grid.content);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->rows.size(), 20U);
    expect_calc_reads_as_exported(*out);
}

// Behind leading blanks a formula is still one to Calc once it removes them:
// each such field is guarded, and stays text.
TEST(TabularExportCalc, GuardedFieldsStayTextWhenCalcRemovesSpacesAndEvaluatesFormulas) {
    const std::string values[] = {" =1+1", "   =SUMME(1;2)", "\t+1", " -2+3", " @SUM(1;2)", "=1+1"};
    const auto out = build_tabular_export(one_column_of(values));
    ASSERT_TRUE(out.has_value());
    const auto sheet = calc_sheet(*out, kCsvImportTrimmedWithFormulas);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->size(), std::size(values) + 1);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const SheetCell& cell = (*sheet)[i + 1].at(2);
        EXPECT_EQ(cell.formula, "") << values[i];
        EXPECT_EQ(cell.type, "string") << values[i];
        EXPECT_TRUE(cell.text.starts_with("'")) << values[i];
    }
}

}  // namespace
}  // namespace tavrins::tabular
