// The review grid as the page sees it, rebuilt from the in-memory grid for
// every tabular result. The projection only reads and cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/tabular/grid.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::tabular {

// The page's share of the gate: of the six counters in TabularGateCounters only the two critical
// totals travel as numbers, and the four blocking ones arrive as sentences in blocked_reasons.
// With 2 unconfirmed critical cells and 1 stale cell, the list holds two sentences, the critical
// one first.
struct TabularGateDto {
    std::uint32_t confirmed_critical = 0;
    std::uint32_t total_critical = 0;
    // Starts out false, while TabularGateCounters with all zeros answers true from export_ready(),
    // so a record that was never filled in reads as blocked.
    bool export_ready = false;
    std::vector<std::string> blocked_reasons;

    // A friend defined inside the class is found only through argument-dependent lookup, here by
    // way of the Tag's template argument, so each record carries its own description without
    // clashing with the others. The name strings are written out beside the member pointers and
    // the compiler does not compare them: renaming a member leaves the wire name as it was, and a
    // new member stays out of the description until a field is added for it.
    friend constexpr auto wire_description(wire::Tag<TabularGateDto>) {
        using T = TabularGateDto;
        return wire::record<T>("TabularGateDto", wire::field("confirmed_critical", &T::confirmed_critical),
                               wire::field("total_critical", &T::total_critical),
                               wire::field("export_ready", &T::export_ready),
                               wire::field("blocked_reasons", &T::blocked_reasons));
    }
};

// Leaves out prompt_id and the parameters of answer_format, such as enum options or a currency
// code; the page gets the answer type only as text.
struct TabularColumnDto {
    std::string column_id;
    std::string label;
    std::string answer_type;
    std::string criticality;

    friend constexpr auto wire_description(wire::Tag<TabularColumnDto>) {
        using T = TabularColumnDto;
        return wire::record<T>("TabularColumnDto", wire::field("column_id", &T::column_id),
                               wire::field("label", &T::label), wire::field("answer_type", &T::answer_type),
                               wire::field("criticality", &T::criticality));
    }
};

// Joins what the grid keeps in separate places: the cell's own answer and states, the criticality
// of its column, the hash flag of its row, and the quote and locator of its evidence. The page
// needs no lookup of its own to show a cell.
struct TabularCellDto {
    std::string row_id;
    std::string column_id;
    // Display text, not the typed value, so an amount of 650 hundredths in EUR travels as "6.50
    // EUR". Empty optional and empty string are different answers here.
    std::optional<std::string> value;
    // Room for one citation, although a cell can be built with several.
    std::optional<std::string> citation_id;
    std::string sureness_label;
    std::string run_state;
    std::string gate_status;
    std::string criticality;
    // Repeats the flag of the row, which TabularRowDto carries as well; the two must agree.
    bool source_hash_current = true;
    std::optional<std::string> quote;
    std::optional<std::string> locator;
    std::string reasoning;

    friend constexpr auto wire_description(wire::Tag<TabularCellDto>) {
        using T = TabularCellDto;
        return wire::record<T>(
            "TabularCellDto", wire::field("row_id", &T::row_id), wire::field("column_id", &T::column_id),
            wire::field("value", &T::value), wire::field("citation_id", &T::citation_id),
            wire::field("sureness_label", &T::sureness_label), wire::field("run_state", &T::run_state),
            wire::field("gate_status", &T::gate_status), wire::field("criticality", &T::criticality),
            wire::field("source_hash_current", &T::source_hash_current), wire::field("quote", &T::quote),
            wire::field("locator", &T::locator), wire::field("reasoning", &T::reasoning));
    }
};

struct TabularRowDto {
    std::string row_id;
    std::string document_id;
    std::string document_name;
    std::string source_hash;
    bool source_hash_current = true;
    std::vector<TabularCellDto> cells;

    friend constexpr auto wire_description(wire::Tag<TabularRowDto>) {
        using T = TabularRowDto;
        return wire::record<T>(
            "TabularRowDto", wire::field("row_id", &T::row_id), wire::field("document_id", &T::document_id),
            wire::field("document_name", &T::document_name), wire::field("source_hash", &T::source_hash),
            wire::field("source_hash_current", &T::source_hash_current), wire::field("cells", &T::cells));
    }
};

// Carries the number of columns in place of the columns themselves.
struct TabularTemplateDto {
    std::string template_id;
    std::string name;
    std::uint32_t column_count = 0;

    friend constexpr auto wire_description(wire::Tag<TabularTemplateDto>) {
        using T = TabularTemplateDto;
        return wire::record<T>("TabularTemplateDto", wire::field("template_id", &T::template_id),
                               wire::field("name", &T::name), wire::field("column_count", &T::column_count));
    }
};

// The three ids are plain references that may match no row, column or citation in the same result.
struct TabularObservationDto {
    std::string observation_id;
    std::string label;
    std::string detail;
    std::string row_id;
    std::string column_id;
    std::string citation_id;

    friend constexpr auto wire_description(wire::Tag<TabularObservationDto>) {
        using T = TabularObservationDto;
        return wire::record<T>("TabularObservationDto", wire::field("observation_id", &T::observation_id),
                               wire::field("label", &T::label), wire::field("detail", &T::detail),
                               wire::field("row_id", &T::row_id), wire::field("column_id", &T::column_id),
                               wire::field("citation_id", &T::citation_id));
    }
};

// The root of the result. The grid's base_checkpoint and its evidence list have no field here;
// evidence reaches the page only as the quote and locator of a cell.
struct TabularReviewGridDto {
    std::string grid_id;
    std::string workspace_id;
    std::string title;
    std::string subtitle;
    TabularGateDto gate;
    std::vector<TabularColumnDto> columns;
    std::vector<TabularRowDto> rows;
    std::vector<TabularTemplateDto> templates;
    std::vector<TabularObservationDto> observations;

    friend constexpr auto wire_description(wire::Tag<TabularReviewGridDto>) {
        using T = TabularReviewGridDto;
        return wire::record<T>("TabularReviewGridDto", wire::field("grid_id", &T::grid_id),
                               wire::field("workspace_id", &T::workspace_id), wire::field("title", &T::title),
                               wire::field("subtitle", &T::subtitle), wire::field("gate", &T::gate),
                               wire::field("columns", &T::columns), wire::field("rows", &T::rows),
                               wire::field("templates", &T::templates), wire::field("observations", &T::observations));
    }
};

// The four blocking counters that are not zero, each as its sentence, in
// the fixed order critical, material, stale or errored, source hashes.
[[nodiscard]] std::vector<std::string> blocked_reasons(const TabularGateCounters& gate);

// "high" from 0.85, "medium" from 0.6, "low" below or for a value that is
// not a number, "unknown" without one.
[[nodiscard]] std::string_view sureness_label(std::optional<float> sureness);

// The sentence that says why a cell stands as it does.
[[nodiscard]] std::string_view cell_reasoning(const TabularCell& cell);

// The row's flag comes in as an argument, and the grid is needed because the cell refers to its
// column and evidence by id only.
[[nodiscard]] TabularCellDto tabular_cell_to_dto(const TabularGrid& grid, bool source_hash_current,
                                                 const TabularCell& cell);
// Takes the grid as const, so its counters have to be current before the call. The result owns its
// strings and does not follow later changes to the grid.
[[nodiscard]] TabularReviewGridDto tabular_grid_to_dto(const TabularGrid& grid);

}  // namespace tavrins::tabular
