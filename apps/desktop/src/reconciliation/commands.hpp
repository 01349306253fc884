// The payment reconciliation commands: the read-only reconciliation grid of
// the sample ledger, and the one way out of it, gated by the tabular
// leave-grid report (a review packet, a CSV or a spreadsheet download, and
// only when nothing in the grid is unconfirmed). Their records are the
// reconciliation area's own (reconciliation/records.hpp).
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "reconciliation/records.hpp"
#include "tavrins/reconciliation/leave_grid.hpp"
#include "tavrins/store/workspace_rows.hpp"

namespace tavrins::app::reconciliation {

// The interface form of a reconciliation, "uiState" "success".
[[nodiscard]] reconciliation::ReconciliationGridDto reconciliation_to_grid_dto(
    const tavrins::reconciliation::Reconciliation& reconciliation);

// What leaves a grid whose report has been counted: an unclear report gives
// the grid and the report and nothing else; a clear one stages a review
// packet for `workspace` or produces the target's download. Only a clear
// report's packet path writes, one plain insert as the last step.
[[nodiscard]] wire::CommandResult<reconciliation::LeaveGridOutcomeDto> leave_grid_through_gate(
    runtime::AppRuntime& runtime, const store::WorkspaceRecord& workspace,
    reconciliation::ReconciliationGridDto grid_dto, const tavrins::reconciliation::LeaveGrid& grid,
    const contracts::LeaveGridReport& report, reconciliation::LeaveGridTargetDto target);

wire::CommandResult<reconciliation::ReconciliationGridDto> reconcile_payments(runtime::AppRuntime& runtime,
                                                                              reconciliation::ReconcilePaymentsReq req);
wire::CommandResult<reconciliation::LeaveGridOutcomeDto> reconciliation_leave_grid(
    runtime::AppRuntime& runtime, reconciliation::ReconciliationLeaveGridReq req);

std::vector<ipc::CommandBinding> reconciliation_commands();

}  // namespace tavrins::app::reconciliation
