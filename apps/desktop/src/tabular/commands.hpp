// The tabular review commands.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "tabular/records.hpp"

namespace tavrins::app::tabular {

ipc::CommandResult<TabularGridResp> tabular_create_grid(runtime::AppRuntime& runtime, TabularCreateGridReq req);
ipc::CommandResult<TabularRunColumnResp> tabular_run_column(runtime::AppRuntime& runtime, TabularRunColumnReq req);
ipc::CommandResult<TabularGridResp> tabular_confirm_cell(runtime::AppRuntime& runtime, TabularCellReq req);
ipc::CommandResult<TabularGridResp> tabular_set_verdict(runtime::AppRuntime& runtime, TabularCellReq req);

std::vector<ipc::CommandBinding> tabular_commands();

}  // namespace tavrins::app::tabular
