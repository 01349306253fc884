/*
 * Exercises the export from input cells through rows to CSV and JSON text. Most tests start from
 * clear_input, which passes the gate, and change a part of it, so a different outcome can be
 * traced to that change. build_tabular_export checks policy, sources and evidence before the gate
 * and returns either the finished export or one typed error. The row builder, the display helpers
 * and the two writers are also called directly, to pin their output apart from those checks.
 */
#include "tavrins/tabular/export.hpp"

#include <functional>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export_fixture.hpp"

namespace tavrins::tabular {
namespace {

using contracts::GateStatus;
using contracts::TabularCriticality;
using contracts::TabularRunState;
using testing::cell;
using testing::clear_input;

// Display text and stamp are decided separately. A critical cell hides its value until it is
// Confirmed or Corrected, so a rejected one shows UNBESTAETIGT but is stamped ABGELEHNT; a
// rejected material cell still shows its value. A missing value or a Gap gives the fallback
// sentence.
TEST(TabularExport, DisplayValuesAndStamps) {
    struct Case {
        TabularCriticality criticality;
        GateStatus status;
        std::optional<contracts::CellValue> value;
        const char* display;
        const char* stamp;
    };
    using contracts::CellText;
    using contracts::Money;
    // Money counts hundredths: 60000 becomes 600.00. For -5 the whole part is 0 and would lose the
    // minus, so the sign needs its own handling. The smallest 64-bit value has no positive
    // counterpart in that type, so plain negation would overflow.
    const Case cases[] = {
        {TabularCriticality::Critical, GateStatus::Pending, CellText{"x"}, "UNBESTAETIGT", "UNBESTAETIGT"},
        {TabularCriticality::Material, GateStatus::Pending, CellText{"x"}, "x", "OFFEN"},
        {TabularCriticality::Critical, GateStatus::Rejected, CellText{"x"}, "UNBESTAETIGT", "ABGELEHNT"},
        {TabularCriticality::Material, GateStatus::Rejected, CellText{"x"}, "x", "ABGELEHNT"},
        {TabularCriticality::Critical, GateStatus::Confirmed, std::nullopt, "konnte ich nicht sicher belegen",
         "BESTAETIGT"},
        {TabularCriticality::Material, GateStatus::Gap, CellText{"x"}, "konnte ich nicht sicher belegen",
         "konnte ich nicht sicher belegen"},
        {TabularCriticality::Critical, GateStatus::Corrected, Money{60000, "EUR"}, "600.00 EUR", "KORRIGIERT"},
        {TabularCriticality::Informational, GateStatus::Pending, Money{-5, "EUR"}, "-0.05 EUR", "OFFEN"},
        {TabularCriticality::Informational, GateStatus::Confirmed,
         Money{std::numeric_limits<std::int64_t>::min(), "EUR"}, "-92233720368547758.08 EUR", "BESTAETIGT"},
        {TabularCriticality::Informational, GateStatus::Confirmed, false, "false", "BESTAETIGT"},
        {TabularCriticality::Informational, GateStatus::Confirmed,
         contracts::CellList{CellText{"a"}, true, Money{600, "EUR"}}, "a; true; 6.00 EUR", "BESTAETIGT"},
    };
    for (const Case& c : cases) {
        auto e = cell("r", "c", {}, c.status, c.criticality);
        e.cell.value = c.value;
        EXPECT_EQ(export_display_value(e), c.display) << c.display;
        EXPECT_EQ(export_gate_stamp(e), c.stamp) << c.stamp;
    }
}

// The cells go in as r2a, r1b, r1a and must come out by row order, then column order. Each
// citation makes a row and a cell without citations still gets one, so 1 + 2 + 1 gives 4.
TEST(TabularExport, RowsFollowCellOrderAndCitations) {
    auto input = clear_input();
    input.cells = {cell("r2", "a", {}, GateStatus::Confirmed, TabularCriticality::Material, 1, 0),
                   cell("r1", "b", {"C1", "C2"}, GateStatus::Confirmed, TabularCriticality::Material, 0, 1),
                   cell("r1", "a", {"C1"}, GateStatus::Confirmed, TabularCriticality::Material, 0, 0)};
    // These indices follow the input order: cells[0] is r2a and ends up as rows[3], where 0.94 is
    // written with three decimals. A missing sureness and one that is not a number both become
    // empty text.
    input.cells[0].cell.sureness = 0.94F;
    input.cells[1].cell.sureness = std::numeric_limits<float>::quiet_NaN();
    input.cells[2].cell.sureness.reset();
    const auto rows = build_tabular_export_rows(input).value();
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[0].row_id + rows[0].column_id, "r1a");
    EXPECT_EQ(rows[0].sureness, "");
    EXPECT_EQ(rows[1].citation_id, "C1");
    EXPECT_EQ(rows[2].citation_id, "C2");
    EXPECT_EQ(rows[2].locator, "page 2");
    EXPECT_EQ(rows[2].sureness, "");  // not a number
    // Once the three citation fields are copied over, the two rows of r1b must be equal, so
    // nothing else may differ between rows of one cell.
    auto a = rows[1], b = rows[2];
    a.citation_id = b.citation_id, a.verbatim_quote = b.verbatim_quote, a.locator = b.locator;
    EXPECT_EQ(a, b);
    EXPECT_EQ(rows[3].citation_id, "");
    EXPECT_EQ(rows[3].sureness, "0.940");
}

// Several cases break two rules at once; the expected error then shows which check comes first.
// Callers see just that first error, so reordering the checks changes what they are told.
TEST(TabularExport, RefusalsInOrder) {
    struct Case {
        const char* name;
        std::function<void(TabularExportInput&)> change;
        TabularExportError expected;
    };
    // StateMismatch holds the admitted state, 4, and then the one found. In the second case the
    // source has both a wrong state and a refusing status, and the state must win.
    const Case cases[] = {
        {"policy state", [](auto& in) { in.policy.state = 3; }, StateMismatch{4, 3}},
        {"source state before its status", [](auto& in) { in.sources[0].state = 0, in.sources[0].status = 1; },
         StateMismatch{4, 0}},
        {"source refused", [](auto& in) { in.sources[1].status = 1; }, SourceRefusedUnderPolicy{"C2", "policy-1"}},
        {"uncited source unavailable",
         [](auto& in) {
             // No cell cites C9, yet its status stops the export: sources are checked whether they
             // are cited or not. Status 1 means refused under the policy, while 9 is reported as
             // unavailable.
             in.sources.push_back({9, "policy-1", "C9", "h", 1, 4});
         },
         SourceUnavailable{"C9"}},
        {"cited id without source", [](auto& in) { in.sources.erase(in.sources.begin()); }, SourceUnavailable{"C1"}},
        {"duplicate evidence before the gate",
         [](auto& in) {
             // The pending material cell would block the gate by itself, so the duplicate has to
             // be found earlier.
             in.evidence.push_back(in.evidence[0]);
             in.cells[0].cell.gate_status = GateStatus::Pending;
         },
         DuplicateCitation{"C1"}},
        {"citation without evidence", [](auto& in) { in.evidence.pop_back(); }, CitationWithoutEvidence{"C2"}},
    };
    for (const Case& c : cases) {
        auto input = clear_input();
        c.change(input);
        const auto out = build_tabular_export(input);
        ASSERT_FALSE(out.has_value()) << c.name;
        EXPECT_EQ(out.error(), c.expected) << c.name;
    }
}

// A blocked export still hands back the rows it would have written, next to the report. The four
// report numbers are unsettled critical cells, included unsettled material cells, stale or errored
// cells, and changed source hashes.
TEST(TabularExport, GateBlocksWithTheRows) {
    struct Case {
        const char* name;
        std::function<void(TabularExportInput&)> change;
        contracts::LeaveGridReport report;
    };
    // In clear_input, cells[0] is material, cells[1] critical and cells[2] informational. The
    // informational cell may stay Pending, but it still counts when it is stale or its source has
    // moved.
    const Case cases[] = {
        {"one unsettled critical", [](auto& in) { in.cells[1].cell.gate_status = GateStatus::Rejected; }, {1, 0, 0, 0}},
        {"included pending material",
         [](auto& in) { in.cells[0].cell.gate_status = GateStatus::Pending; },
         {0, 1, 0, 0}},
        {"excluded material never blocks",
         [](auto& in) { in.cells[0].cell.gate_status = GateStatus::Gap, in.cells[0].included = false; },
         {0, 0, 0, 0}},
        {"stale informational", [](auto& in) { in.cells[2].cell.run_state = TabularRunState::Stale; }, {0, 0, 1, 0}},
        {"moved source", [](auto& in) { in.cells[2].source_hash_current = false; }, {0, 0, 0, 1}},
        {"held corrected critical", [](auto& in) { in.cells[1].stamp = CellHold{"wait"}; }, {1, 0, 0, 0}},
        {"disputed confirmed material",
         [](auto& in) {
             // A dispute reopens a Confirmed cell, as the hold above reopens a Corrected one; the
             // note below does not.
             in.cells[0].stamp = CellDispute{"a", "b"};
         },
         {0, 1, 0, 0}},
        {"a note keeps a checkoff",
         [](auto& in) {
             in.cells[1].stamp = CellNote{"a", "b"};
         },
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto input = clear_input();
        c.change(input);
        const auto out = build_tabular_export(input);
        // An all-zero report stands for a case that must pass, so there is no error to unpack.
        if (c.report == contracts::LeaveGridReport{}) {
            EXPECT_TRUE(out.has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(out.has_value()) << c.name;
        // std::get throws if another kind of error came first, which also fails the test.
        const auto& blocked = std::get<LeaveGridBlocked>(out.error());
        EXPECT_EQ(blocked.report, c.report) << c.name;
        EXPECT_EQ(blocked.rows, build_tabular_export_rows(input).value()) << c.name;
    }
}

// Two steps build a field. First an apostrophe goes in front if the first character after leading
// blanks is =, +, - or @; then the field is quoted if it holds a comma, semicolon, tab, line break
// or quote, with inner quotes doubled. The guard must come first so that it lands inside the
// quotes.
TEST(TabularExport, CsvQuotesAndGuards) {
    struct Case {
        const char* raw;
        const char* written;
    };
    // A leading minus is spared when the rest reads as a plain amount: -12, -0.05 EUR and -6% EUR
    // stay as they are, while -, -1. and -2+3 are guarded. Leading control characters and Unicode
    // spaces count as blanks; U+2011, a hyphen, does not, so the = after it is ordinary text.
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" leading space", " leading space"},
        {"a, b", "\"a, b\""},
        // The other separators a spreadsheet offers.
        {"a; b", "\"a; b\""},
        {"a\tb", "\"a\tb\""},
        {";", "\";\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        // Blanks a spreadsheet strips before it looks for a formula.
        {" =1+1", "' =1+1"},
        {"   =SUMME(1;2)", "\"'   =SUMME(1;2)\""},
        {"\t+1", "\"'\t+1\""},
        {" \t-2+3", "\"' \t-2+3\""},
        {"\t\t@SUM(A1)", "\"'\t\t@SUM(A1)\""},
        {"\r=1", "\"'\r=1\""},
        {"\r\n =1", "\"'\r\n =1\""},
        {"\x01=1", "'\x01=1"},
        {"\u00A0=1", "'\u00A0=1"},
        {"\u2003\u3000+1", "'\u2003\u3000+1"},
        {" -12", " -12"},
        // Only a formula's first character counts, and blanks alone are text.
        {"\tx", "\"\tx\""},
        {"\rx", "\"\rx\""},
        {"1=1", "1=1"},
        {"a+b-c", "a+b-c"},
        {" mail@example.org", " mail@example.org"},
        {" x =1", " x =1"},
        {"\u2011=1", "\u2011=1"},
        {" ", " "},
        {"\t", "\"\t\""},
        {" \t\u00A0", "\" \t\u00A0\""},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"-12", "-12"},
        {"-0.05 EUR", "-0.05 EUR"},
        {"6%", "6%"},
        {"-6% EUR", "-6% EUR"},
        {"-", "'-"},
        {"-1.", "'-1."},
    };
    for (const Case& c : cases) {
        // The raw text sits in the first column and the other fields need no quoting, so the
        // expected line varies at its start alone.
        TabularExportRow row{c.raw, "c", "v", "", "", "", "", "confirmed", "BESTAETIGT"};
        EXPECT_EQ(
            write_tabular_export_csv({row}),
            std::string(
                "row_id,column_id,display_value,citation_id,verbatim_quote,locator,sureness,gate_status,gate_stamp\n") +
                c.written + ",c,v,,,,,confirmed,BESTAETIGT\n")
            << c.raw;
    }
}

// Evidence and sources that no cell uses do not stop an export. With no cells the CSV is the
// header line alone.
TEST(TabularExport, EmptyExport) {
    auto input = clear_input();
    input.cells.clear();
    const auto out = build_tabular_export(input).value();
    EXPECT_EQ(out.csv,
              "row_id,column_id,display_value,citation_id,verbatim_quote,locator,sureness,gate_status,gate_stamp\n");
    EXPECT_TRUE(nlohmann::json::parse(write_tabular_export_json(out.xlsx))["rows"].empty());
    // A default-made sheet has no columns either, which pins the layout of empty lists and the
    // missing final newline.
    XlsxTabularExport bare;
    EXPECT_EQ(write_tabular_export_json(bare),
              "{\n  \"format\": \"xlsx-compatible-tabular-export-v1\",\n  \"sheet_name\": \"Tabular Export\",\n"
              "  \"local_only\": true,\n  \"canonical_write_attempted\": false,\n  \"apply_token_minted\": false,\n"
              "  \"columns\": [\n  ],\n  \"rows\": [\n  ]\n}");
}

TEST(TabularExport, JsonKeepsItsOwnStringForm) {
    // Unlike the record writers: \b and \f as \u00xx, and bytes that are not
    // UTF-8 left as they stand.
    auto input = clear_input();
    input.cells[0].cell.value = contracts::CellText{"a\b\f\r\t\x01\x1f\x7f\xff z"};
    const std::string text = write_tabular_export_json(build_tabular_export(input).value().xlsx);
    EXPECT_NE(text.find("\"a\\u0008\\u000c\\r\\t\\u0001\\u001f\x7f\xff z\""), std::string::npos) << text;
}

TEST(TabularExport, JsonCarriesTheRawTexts) {
    auto input = clear_input();
    input.cells[0].cell.value = contracts::CellText{"bell\a \"q\" \\ /\n=1+1 \u00e4"};
    const auto out = build_tabular_export(input).value();
    EXPECT_TRUE(out.local_only);
    EXPECT_FALSE(out.canonical_write_attempted || out.apply_token_minted);
    const std::string text = write_tabular_export_json(out.xlsx);
    EXPECT_NE(text.find("bell\\u0007 \\\"q\\\" \\\\ /\\n=1+1 \u00e4"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["format"], "xlsx-compatible-tabular-export-v1");
    EXPECT_EQ(parsed["sheet_name"], "Tabular Export");
    EXPECT_EQ(parsed["columns"],
              nlohmann::json({"row_id", "column_id", "display_value", "citation_id", "verbatim_quote", "locator",
                              "sureness", "gate_status", "gate_stamp"}));
    ASSERT_EQ(parsed["rows"].size(), out.rows.size());
    // Parsing the text back must give the same strings in the order of fields(), which ties the
    // JSON columns to the row layout.
    for (std::size_t r = 0; r < out.rows.size(); ++r) {
        const auto fields = out.rows[r].fields();
        for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(parsed["rows"][r][i], fields[i]);
    }
}

}  // namespace
}  // namespace tavrins::tabular
