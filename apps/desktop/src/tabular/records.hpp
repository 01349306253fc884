// The tabular review commands: create (or read) a workspace's review grid,
// run one of its columns, and give a cell a verdict. Grids live in the
// runtime's tabular member only; every answer carries the whole grid.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavrins/tabular/view.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::tabular {

struct TabularCreateGridReq {
    std::string workspace_id;
    std::string title;  // used only when the grid is first created

    friend constexpr auto wire_description(wire::Tag<TabularCreateGridReq>) {
        using T = TabularCreateGridReq;
        return wire::record<T>("TabularCreateGridReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("title", &T::title));
    }
};

// `workspace_id`, when given, confines the lookup to that workspace's grid;
// without it the first grid with the id, in workspace order, is used.
struct TabularRunColumnReq {
    std::string grid_id;
    std::string column_id;
    std::optional<std::string> workspace_id;

    friend constexpr auto wire_description(wire::Tag<TabularRunColumnReq>) {
        using T = TabularRunColumnReq;
        return wire::record<T>("TabularRunColumnReq", wire::field("grid_id", &T::grid_id),
                               wire::field("column_id", &T::column_id),
                               wire::field("workspace_id", &T::workspace_id).by_key_only());
    }
};

struct TabularCellReq {
    std::string grid_id;
    std::string row_id;
    std::string column_id;
    std::string verdict;  // required also where the command ignores it
    std::optional<std::string> workspace_id;

    friend constexpr auto wire_description(wire::Tag<TabularCellReq>) {
        using T = TabularCellReq;
        return wire::record<T>("TabularCellReq", wire::field("grid_id", &T::grid_id), wire::field("row_id", &T::row_id),
                               wire::field("column_id", &T::column_id), wire::field("verdict", &T::verdict),
                               wire::field("workspace_id", &T::workspace_id).by_key_only());
    }
};

struct TabularGridResp {
    std::string grid_id;
    tavrins::tabular::TabularReviewGridDto grid;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<TabularGridResp>) {
        using T = TabularGridResp;
        return wire::record<T>("TabularGridResp", wire::field("grid_id", &T::grid_id), wire::field("grid", &T::grid),
                               wire::field("ui_state", &T::ui_state));
    }
};

struct TabularRunColumnResp {
    std::string run_id;
    tavrins::tabular::TabularReviewGridDto grid;
    wire::UiStateDto ui_state = wire::UiStateDto::Running;

    friend constexpr auto wire_description(wire::Tag<TabularRunColumnResp>) {
        using T = TabularRunColumnResp;
        return wire::record<T>("TabularRunColumnResp", wire::field("run_id", &T::run_id), wire::field("grid", &T::grid),
                               wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::tabular
