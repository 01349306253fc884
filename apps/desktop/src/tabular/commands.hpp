// The tabular review commands.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "tabular/records.hpp"

namespace tavrins::app::tabular {

// At the grid limit this still answers for a workspace that has a grid and refuses only a new one.
wire::CommandResult<TabularGridResp> tabular_create_grid(runtime::AppRuntime& runtime, TabularCreateGridReq req);
// The answer carries the run id and the marked grid, not finished results.
wire::CommandResult<TabularRunColumnResp> tabular_run_column(runtime::AppRuntime& runtime, TabularRunColumnReq req);
wire::CommandResult<TabularGridResp> tabular_confirm_cell(runtime::AppRuntime& runtime, TabularCellReq req);
wire::CommandResult<TabularGridResp> tabular_set_verdict(runtime::AppRuntime& runtime, TabularCellReq req);

std::vector<ipc::CommandBinding> tabular_commands();

}  // namespace tavrins::app::tabular
