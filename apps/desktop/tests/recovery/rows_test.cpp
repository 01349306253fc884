// The recovery rows are listed once, as `store::Finisher`'s values, each
// numbered R<n> by `store::row_number`; the sweeps of recovery/table.cpp, the invariants of recovery/table.hpp and the
// recovery table of ARCHITECTURE.md must name exactly those rows, and every
// mark the architecture's table names in the data folder must be one the
// layout gives that row to finish.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "recovery/table.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/testing/files.hpp"

namespace tavrins::app::recovery {
namespace {

namespace fs = std::filesystem;
using store::Finisher;
using store::LayoutPlace;

// The compiler's spelling of a template argument: for a value the enum
// names it ends in that name (`...Finisher::UpdateStages`), for any other it is a
// cast (`(tavrins::store::Finisher)16`). So the enum's own names can be read
// without writing them out again here.
template <Finisher Value>
constexpr std::string_view spelling_of() {
    return __PRETTY_FUNCTION__;
}

template <Finisher Value>
std::string name_of() {
    std::string_view spelled = spelling_of<Value>();
    constexpr std::string_view kArgument = "Value = ";
    const std::size_t argument = spelled.find(kArgument);
    if (argument == std::string_view::npos) return {};
    spelled.remove_prefix(argument + kArgument.size());
    spelled = spelled.substr(0, spelled.find_first_of(";]"));
    if (spelled.starts_with('(')) return {};
    return std::string(spelled.substr(spelled.rfind(':') + 1));
}

template <std::size_t... Value>
std::vector<std::string> names_of(std::index_sequence<Value...>) {
    return {name_of<static_cast<Finisher>(Value)>()...};
}

// Each value of the enum's underlying type, by what the enum names it
// (empty where it names none).
std::vector<std::string> enum_names() {
    return names_of(std::make_index_sequence<std::numeric_limits<std::underlying_type_t<Finisher>>::max() + 1>{});
}

std::string name_of(Finisher value) { return enum_names().at(std::to_underlying(value)); }

// The values the enum names, in its order.
std::vector<Finisher> enum_values() {
    std::vector<Finisher> values;
    const std::vector<std::string> names = enum_names();
    for (std::size_t value = 0; value < names.size(); ++value) {
        if (!names[value].empty()) values.push_back(static_cast<Finisher>(value));
    }
    return values;
}

// The row a value is, as the table numbers it ("R12"); empty for one that
// is no row.
std::string row_of(Finisher value) {
    const unsigned number = store::row_number(value);
    return number == 0 ? std::string() : fmt::format("R{}", number);
}

// The enum's rows, in its order.
std::vector<std::string> enum_rows() {
    std::vector<std::string> rows;
    for (const Finisher value : enum_values()) {
        if (!row_of(value).empty()) rows.push_back(row_of(value));
    }
    return rows;
}

// "R1" to "R<count>".
std::vector<std::string> numbered_rows(std::size_t count) {
    std::vector<std::string> rows;
    for (std::size_t n = 1; n <= count; ++n) rows.push_back(fmt::format("R{}", n));
    return rows;
}

// The rows whose invariant paragraph the notes hold, in their order: a
// paragraph opens "//   R<n>. ", its lines after it stand further in.
std::vector<std::string> invariant_rows(const std::string& notes) {
    std::vector<std::string> rows;
    const std::regex paragraph(R"(^//   (R[0-9]+)\. )", std::regex::multiline);
    for (auto it = std::sregex_iterator(notes.begin(), notes.end(), paragraph); it != std::sregex_iterator(); ++it) {
        rows.push_back((*it)[1]);
    }
    return rows;
}

struct ArchitectureRow {
    std::string row;
    std::string mark;  // the cell that names the mark on disk
};

// The rows of the table in the architecture's "## Recovery" section.
std::vector<ArchitectureRow> architecture_rows(const std::string& architecture) {
    std::vector<ArchitectureRow> rows;
    const std::size_t section = architecture.find("\n## Recovery\n");
    if (section == std::string::npos) return rows;
    const std::size_t end = architecture.find("\n## ", section + 1);
    const std::string text = architecture.substr(section, end == std::string::npos ? end : end - section);
    const std::regex line(R"(^\|\s*(R[0-9]+)\s*\|([^|]*)\|)", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        rows.push_back({(*it)[1], (*it)[2]});
    }
    return rows;
}

// A name as the program could make it: each `*` and `<...>` of the
// architecture's spelling stands for some bytes.
std::string sample_of(const std::string& spelled) {
    return std::regex_replace(spelled, std::regex(R"(\*|<[^>]*>)"), "x");
}

// How the architecture writes a folder of an id's name (`<id>`, `<workspace>`).
bool is_id(std::string_view name) { return name.size() > 2 && name.starts_with('<') && name.ends_with('>'); }

// A place the layout names, with the path to it from the data folder; a
// folder of an id's name on the way is "<id>".
struct PlacePath {
    LayoutPlace place;
    std::vector<std::string> names;
};

std::vector<PlacePath> layout_places() {
    using Match = store::LayoutEntry::Match;
    std::vector<PlacePath> places{{LayoutPlace::DataFolder, {}}};
    for (std::size_t at = 0; at < places.size(); ++at) {
        const PlacePath from = places[at];
        for (const store::LayoutEntry& entry : store::entries_of(from.place)) {
            // A folder the layout looks into is a whole name or an id.
            if (entry.match == Match::Parts) continue;
            const bool id = entry.match == Match::Id;
            const auto inside = store::place_inside(from.place, id ? "x" + std::string(entry.suffix) : entry.prefix);
            if (!inside) continue;
            PlacePath next = from;
            next.place = *inside;
            next.names.emplace_back(id ? "<id>" : std::string(entry.prefix));
            places.push_back(std::move(next));
        }
    }
    return places;
}

// Whether the path to a place ends in `names`, an id written any way.
bool ends_in(const std::vector<std::string>& path, std::span<const std::string> names) {
    if (names.size() > path.size()) return false;
    return std::equal(
        names.begin(), names.end(), path.end() - static_cast<std::ptrdiff_t>(names.size()),
        [](const std::string& name, const std::string& step) { return is_id(name) ? step == "<id>" : name == step; });
}

// What a folder the architecture writes as a path ("objects/file_trees",
// "workspaces/<id>/") is in the layout: whether the layout names it at all,
// and the places it is where the layout names what it holds (none for a
// folder whose inside is not the layout's to name, `import-staging/` say).
struct Folder {
    bool named = false;
    std::vector<LayoutPlace> places;
};

Folder folder_of(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = std::min(path.find('/'), path.size());
        if (slash > 0) names.emplace_back(path.substr(0, slash));
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    Folder folder;
    if (names.empty()) return folder;
    const std::vector<PlacePath> places = layout_places();
    for (const PlacePath& place : places) {
        if (!ends_in(place.names, names)) continue;
        folder.named = true;
        if (std::ranges::find(folder.places, place.place) == folder.places.end()) folder.places.push_back(place.place);
    }
    const std::span<const std::string> parent(names.data(), names.size() - 1);
    for (const PlacePath& place : places) {
        if (folder.named) break;
        if (!ends_in(place.names, parent)) continue;
        folder.named = std::ranges::any_of(store::entries_of(place.place), [&](const store::LayoutEntry& entry) {
            using Match = store::LayoutEntry::Match;
            return is_id(names.back()) ? entry.match == Match::Id && entry.suffix.empty()
                                       : entry.match == Match::Whole && entry.prefix == names.back();
        });
    }
    return folder;
}

// Every place the layout names.
std::vector<LayoutPlace> every_place() {
    std::vector<LayoutPlace> places;
    for (const PlacePath& place : layout_places()) {
        if (std::ranges::find(places, place.place) == places.end()) places.push_back(place.place);
    }
    return places;
}

// What is wrong with one row's mark cell: a backticked path is a folder, any
// other backticked text an entry's name, looked for in the first folder
// written after it, or in every place when none is. Each name must be an
// entry there that `finisher` finishes. A row whose mark lies outside the
// data folder names nothing the layout holds.
std::vector<std::string> mark_refusals(const ArchitectureRow& row, Finisher finisher) {
    std::vector<std::string> refusals;
    if (row.mark.find("outside the data folder") != std::string::npos) return refusals;
    std::vector<std::string> spelled;
    const std::regex backticked("`([^`]+)`");
    for (auto it = std::sregex_iterator(row.mark.begin(), row.mark.end(), backticked); it != std::sregex_iterator();
         ++it) {
        spelled.push_back((*it)[1]);
    }
    const auto is_folder = [](const std::string& text) { return text.find('/') != std::string::npos; };
    for (auto it = spelled.begin(); it != spelled.end(); ++it) {
        if (is_folder(*it)) {
            if (!folder_of(*it).named) {
                refusals.push_back(fmt::format("{}: `{}` is no folder of the layout", row.row, *it));
            }
            continue;
        }
        const auto folder = std::find_if(it, spelled.end(), is_folder);
        // A folder the layout does not know is refused as that.
        if (folder != spelled.end() && !folder_of(*folder).named) continue;
        const std::vector<LayoutPlace> places = folder == spelled.end() ? every_place() : folder_of(*folder).places;
        const bool finished_there = std::ranges::any_of(places, [&](LayoutPlace place) {
            const auto entry = store::named_entry(place, sample_of(*it));
            return entry && entry->finisher == finisher;
        });
        if (!finished_there) {
            refusals.push_back(fmt::format("{}: the layout gives no `{}`{} to {}", row.row, *it,
                                           folder == spelled.end() ? "" : fmt::format(" in `{}`", *folder), row.row));
        }
    }
    return refusals;
}

// What is wrong with the architecture's recovery table: its rows, in order,
// against the enum's, and each row's marks against the layout.
std::vector<std::string> architecture_refusals(const std::string& architecture) {
    std::vector<std::string> refusals;
    const std::vector<ArchitectureRow> rows = architecture_rows(architecture);
    std::vector<std::string> named;
    for (const ArchitectureRow& row : rows) named.push_back(row.row);
    if (named != enum_rows()) {
        refusals.push_back(fmt::format("the rows are {}, not {}", fmt::join(named, " "), fmt::join(enum_rows(), " ")));
    }
    const std::vector<Finisher> values = enum_values();
    for (const ArchitectureRow& row : rows) {
        const auto value = std::ranges::find(values, row.row, row_of);
        if (value == values.end()) continue;
        std::ranges::move(mark_refusals(row, *value), std::back_inserter(refusals));
    }
    return refusals;
}

TEST(RecoveryRows, TheEnumsRowsAreNumberedFromOneAndEachIsSweptOnce) {
    // The compiler spells the enum's names as this test reads them.
    ASSERT_EQ(name_of(Finisher::Lasting), "Lasting");
    ASSERT_EQ(name_of(Finisher::RunRecordTemporaries), "RunRecordTemporaries");

    // Only what is no row has no number.
    std::vector<Finisher> unnumbered;
    std::ranges::copy_if(enum_values(), std::back_inserter(unnumbered),
                         [](Finisher value) { return row_of(value).empty(); });
    EXPECT_EQ(unnumbered, (std::vector{Finisher::Lasting, Finisher::NextWrite}));

    const std::vector<std::string> rows = enum_rows();
    EXPECT_EQ(rows, numbered_rows(rows.size()));

    std::vector<Finisher> swept;
    for (const FinishedRows& sweep : recovery::rows()) std::ranges::copy(sweep.ids(), std::back_inserter(swept));
    std::ranges::sort(swept, {}, store::row_number);
    std::vector<std::string> swept_rows;
    for (const Finisher row : swept) swept_rows.push_back(row_of(row));
    EXPECT_EQ(swept_rows, rows);
}

TEST(RecoveryRows, TheTableNotesStateOneInvariantPerRowInOrder) {
    const std::string notes =
        testing::read_file(fs::path(TAVRINS_SOURCE_DIR) / "apps" / "desktop" / "src" / "recovery" / "table.hpp");
    EXPECT_EQ(invariant_rows(notes), enum_rows());
}

TEST(RecoveryRows, TheArchitecturesTableMapsEachRowToMarksTheLayoutGivesIt) {
    const std::string architecture = testing::read_file(fs::path(TAVRINS_SOURCE_DIR) / "ARCHITECTURE.md");
    ASSERT_EQ(architecture_rows(architecture).size(), enum_rows().size());
    EXPECT_EQ(architecture_refusals(architecture), std::vector<std::string>{});
}

// A table that is wrong in one way is refused, naming the row; the notes'
// paragraphs are read as rows only where they are "R<n>.".
TEST(RecoveryRows, AWrongRowIsRefusedNamingIt) {
    // The enum's table with row `n`'s mark cell replaced by `mark`, or the
    // row left out where `mark` is empty.
    const auto table_with = [](std::size_t n, std::string_view mark) {
        std::string text =
            "intro\n\n## Recovery\n\n| row | the mark on disk | its writer | what finishes it |\n|---|---|---|---|\n";
        for (const std::string& row : enum_rows()) {
            if (row == fmt::format("R{}", n)) {
                if (!mark.empty()) text += fmt::format("| {} | {} | a writer | start-up |\n", row, mark);
            } else {
                text += fmt::format("| {} | a mark | a writer | start-up |\n", row);
            }
        }
        return text + "\n## Where new things go\n\n| R99 | not in the section | | |\n";
    };
    const struct {
        std::size_t row;
        std::string_view mark;
        std::string refusal;
    } cases[] = {
        // The claim marker lies in a workspace root, not beside the roots.
        {1, "`.tavrins-draft-*` and `.tavrins-claim` in `workspaces/`",
         "R1: the layout gives no `.tavrins-claim` in `workspaces/` to R1"},
        // Another row's temporary.
        {8, "`tree-stat-cache.tmp-*` in a store's versioning folder",
         "R8: the layout gives no `tree-stat-cache.tmp-*` to R8"},
        {9, "`.snapshot-build-<pid>-*` in `objects/trees`", "R9: `objects/trees` is no folder of the layout"},
        // A folder whose inside the layout does not name.
        {4, "`.tavrins-draft-*` in `import-staging/`",
         "R4: the layout gives no `.tavrins-draft-*` in `import-staging/` to R4"},
        {6, "", "the rows are R1 R2 R3 R4 R5 R7"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> refusals = architecture_refusals(table_with(c.row, c.mark));
        ASSERT_EQ(refusals.size(), 1U) << c.mark << ": " << fmt::format("{}", fmt::join(refusals, "; "));
        EXPECT_TRUE(refusals.front().starts_with(c.refusal)) << refusals.front();
    }

    EXPECT_EQ(architecture_refusals(table_with(1,
                                               "`.tavrins-draft-*` in `workspaces/`; `.tavrins-claim` in a "
                                               "workspace root, `workspaces/<id>/`")),
              std::vector<std::string>{});
    EXPECT_EQ(
        invariant_rows("//   R1. one\n//       R2. not a paragraph's start\n//   R8 to R13 are\n//   R3. three\n"),
        (std::vector<std::string>{"R1", "R3"}));
}

}  // namespace
}  // namespace tavrins::app::recovery
