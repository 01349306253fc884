/*
 * Answers the tabular commands by finding a grid in the runtime's shared map, changing it through
 * the tabular library and returning a copy of it as a DTO. Workspace ids are checked before the
 * lock is taken; the rest of the work runs inside with_grids. Only tabular_create_grid adds a grid
 * to the map, and the other commands answer "not loaded" when they find none.
 */
#include "tabular/commands.hpp"

#include <fmt/format.h>

#include "runtime/ipc_error/tabular.hpp"
#include "tavrins/tabular/license_review.hpp"
#include "tavrins/tabular/operations.hpp"
#include "tavrins/tabular/runtime.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::tabular {
namespace {

using wire::IpcErrorDto;

IpcErrorDto not_loaded(std::string_view grid_id) {
    return IpcErrorDto::internal(fmt::format("tabular grid not loaded: {}", grid_id));
}

// The whole of one command's work on the grids, under the runtime's lock:
// the grid is found, changed and projected before the lock is let go.
template <class Step>
auto with_grids(runtime::AppRuntime& runtime, Step&& step)
    -> std::invoke_result_t<Step&, tavrins::tabular::TabularRuntime&> {
    // The guard lives until this function returns, after the step has built its result. A step
    // must therefore return values, not pointers or references into a grid, because those would be
    // used without the lock.
    auto grids = runtime.tabular_runtime.lock();
    if (!grids) return std::unexpected(std::move(grids.error()));
    const std::shared_ptr<tavrins::tabular::TabularRuntime>& held = **grids;
    // The lock can be taken while the pointer inside it is empty, so this test must come before
    // the dereference below.
    if (held == nullptr) return std::unexpected(IpcErrorDto::internal("tabular runtime missing"));
    return step(*held);
}

// The grid a column or cell request means. With a workspace id only that
// workspace's grid is looked at, so a verdict never lands in another
// workspace's grid; without one, the first grid with the id.
tavrins::tabular::TabularGrid* requested_grid(tavrins::tabular::TabularRuntime& grids, const std::string& grid_id,
                                              const std::optional<std::string>& workspace_id) {
    if (!workspace_id) return tavrins::tabular::find_tabular_grid(grids, grid_id);
    const auto found = grids.grids.find(*workspace_id);
    // The map is keyed by workspace id, so a workspace has at most one grid. An unknown workspace
    // and a known one whose grid has another id both give null, and the caller reports both as not
    // loaded.
    if (found == grids.grids.end() || found->second.grid_id != grid_id) return nullptr;
    return &found->second;
}

// An absent id passes, because the lookup can work without one. An empty string counts as present
// and goes to the validator like any other text.
wire::CommandResult<void> check_workspace_id(const std::optional<std::string>& workspace_id) {
    if (!workspace_id) return {};
    auto checked = workspace::validate_identifier(*workspace_id);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return {};
}

// The shared body of tabular_confirm_cell and tabular_set_verdict. The verdict is a view, so the
// text behind it must outlive the call.
wire::CommandResult<TabularGridResp> apply_tabular_cell_verdict(runtime::AppRuntime& runtime, const TabularCellReq& req,
                                                                std::string_view verdict) {
    if (auto checked = check_workspace_id(req.workspace_id); !checked) return std::unexpected(checked.error());
    return with_grids(runtime, [&](tavrins::tabular::TabularRuntime& grids) -> wire::CommandResult<TabularGridResp> {
        tavrins::tabular::TabularGrid* grid = requested_grid(grids, req.grid_id, req.workspace_id);
        if (grid == nullptr) return std::unexpected(not_loaded(req.grid_id));
        if (auto set = tavrins::tabular::set_tabular_cell_verdict(*grid, req.row_id, req.column_id, verdict); !set) {
            return std::unexpected(runtime::into_ipc_error(set.error()));
        }
        // The DTO is made after the verdict is set, so the answer already shows it.
        return TabularGridResp{grid->grid_id, tavrins::tabular::tabular_grid_to_dto(*grid),
                               wire::UiStateDto::NeedsReview};
    });
}

}  // namespace

wire::CommandResult<TabularGridResp> tabular_create_grid(runtime::AppRuntime& runtime, TabularCreateGridReq req) {
    auto workspace_id = workspace::validate_identifier(req.workspace_id);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    return with_grids(runtime, [&](tavrins::tabular::TabularRuntime& grids) -> wire::CommandResult<TabularGridResp> {
        // Looking before inserting lets the command be repeated: a second call for the same
        // workspace returns the stored grid with its verdicts and running columns as they are.
        auto found = grids.grids.find(*workspace_id);
        if (found == grids.grids.end()) {
            // The limit is tested only when a grid would be added. With kMaxGrids grids in the map
            // a known workspace is still served, and a new one is refused before the map can grow
            // past the limit.
            if (grids.grids.size() >= tavrins::tabular::TabularRuntime::kMaxGrids) {
                return std::unexpected(IpcErrorDto::gate_blocked());
            }
            found =
                grids.grids.emplace(*workspace_id, tavrins::tabular::new_license_review_grid(*workspace_id, req.title))
                    .first;
        }
        const tavrins::tabular::TabularGrid& grid = found->second;
        return TabularGridResp{grid.grid_id, tavrins::tabular::tabular_grid_to_dto(grid), wire::UiStateDto::Success};
    });
}

wire::CommandResult<TabularRunColumnResp> tabular_run_column(runtime::AppRuntime& runtime, TabularRunColumnReq req) {
    if (auto checked = check_workspace_id(req.workspace_id); !checked) return std::unexpected(checked.error());
    return with_grids(runtime,
                      [&](tavrins::tabular::TabularRuntime& grids) -> wire::CommandResult<TabularRunColumnResp> {
                          tavrins::tabular::TabularGrid* grid = requested_grid(grids, req.grid_id, req.workspace_id);
                          if (grid == nullptr) return std::unexpected(not_loaded(req.grid_id));
                          // This only marks the column and obtains a run id; the handler does not
                          // wait for cell results. The grid is projected afterwards, so the answer
                          // shows the column as marked.
                          auto run_id = tavrins::tabular::mark_column_running(*grid, req.column_id);
                          if (!run_id) return std::unexpected(runtime::into_ipc_error(run_id.error()));
                          return TabularRunColumnResp{std::move(*run_id), tavrins::tabular::tabular_grid_to_dto(*grid),
                                                      wire::UiStateDto::Running};
                      });
}

wire::CommandResult<TabularGridResp> tabular_confirm_cell(runtime::AppRuntime& runtime, TabularCellReq req) {
    // The fixed word takes the place of req.verdict, so whatever the request holds there has no
    // effect.
    return apply_tabular_cell_verdict(runtime, req, "confirm");
}

wire::CommandResult<TabularGridResp> tabular_set_verdict(runtime::AppRuntime& runtime, TabularCellReq req) {
    // The request is held by value here, which keeps the viewed verdict text alive until the call
    // ends.
    return apply_tabular_cell_verdict(runtime, req, req.verdict);
}

// The bound names are written separately from the function names, so renaming a function does not
// rename its command.
std::vector<ipc::CommandBinding> tabular_commands() {
    return {
        ipc::bind<&tabular_create_grid>("tabular_create_grid"),
        ipc::bind<&tabular_run_column>("tabular_run_column"),
        ipc::bind<&tabular_confirm_cell>("tabular_confirm_cell"),
        ipc::bind<&tabular_set_verdict>("tabular_set_verdict"),
    };
}

}  // namespace tavrins::app::tabular
