// The CSV export as a spreadsheet reads it: LibreOffice Calc converts it to
// a flat OpenDocument sheet, and every cell must hold the export's text.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "export_fixture.hpp"
#include "tavrins/platform/process.hpp"
#include "tavrins/reconciliation/leave_grid.hpp"
#include "tavrins/reconciliation/ledger.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::tabular {
namespace {

namespace fs = std::filesystem;

struct SheetCell {
    std::string type;   // office:value-type
    std::string value;  // office:value of a number
    std::string text;   // the paragraphs, joined by line feeds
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
            SheetCell cell{attribute(tag, "office:value-type"), attribute(tag, "office:value"), {}};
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
                    cell.text += unescape(body.substr(p + 8, p_end - p - 8));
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

// Converts the export's CSV with LibreOffice and compares every cell with
// the export rows: quotes, commas and line breaks intact, the sureness as a
// number, a guarded field as text beginning with "'".
void expect_calc_reads_as_exported(const TabularExport& out) {
    tavrins::testing::TempDir dir;
    const fs::path csv = dir.path() / "export.csv";
    std::ofstream(csv, std::ios::binary) << out.csv;
    const auto run = platform::run_process(
        {"timeout", "180", "soffice", "-env:UserInstallation=file://" + (dir.path() / "profile").string(), "--headless",
         "--infilter=CSV:44,34,76,1", "--convert-to", "fods", "--outdir", dir.path().string(), csv.string()},
        platform::with_variable(platform::current_environment(), "HOME", dir.path().string()));
    ASSERT_TRUE(run.has_value()) << "soffice could not start; install libreoffice-calc-nogui";
    // soffice ends with 0 even when it could not load the file: the sheet decides.
    std::ifstream in(dir.path() / "export.fods");
    ASSERT_TRUE(in.good()) << run->stdout_bytes << run->stderr_bytes;
    std::stringstream xml;
    xml << in.rdbuf();
    const auto sheet = read_fods(xml.str());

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

}  // namespace
}  // namespace tavrins::tabular
