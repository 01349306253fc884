/*
 * Serves two commands over the same embedded sample ledger: one shows its invoices matched with
 * its payments, the other lets that result leave as a review packet or a download. Both load the
 * workspace's row first, then match the ledger anew, so no result is kept between calls. The
 * leaving command also builds a grid on the workspace's current checkpoint and a report on its
 * cells, and only a report without findings opens the gate to staging or export. A closed gate is
 * an ordinary answer carrying the grid and the report, while failures come back as interface
 * errors.
 */
#include "reconciliation/commands.hpp"

#include <span>

#include "review_packet/cell_value_conversions.hpp"
#include "review_packet/staging.hpp"
#include "runtime/ipc_error/contracts.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/store.hpp"
#include "runtime/ipc_error/tabular.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/base64.hpp"
#include "tavrins/reconciliation/leave_grid_checks.hpp"
#include "tavrins/reconciliation/ledger.hpp"
#include "tavrins/reconciliation/packet.hpp"

namespace tavrins::app::reconciliation {

// The area's records and the library's grid are read here throughout.
namespace {

using wire::IpcErrorDto;
using Kind = ReconciliationMatchOutcomeDto::Kind;

// The amount goes out as text made from minor units, with the currency code beside it, so the
// receiver does no arithmetic on it.
MoneyDto money_dto(const contracts::Money& m) { return {review_packet::money_text(m.amount_minor), m.currency_code}; }

ReconciliationCellDto cell_dto(const tavrins::reconciliation::ReconciliationCell& cell) {
    // The cast carries the number over, not the name: both criticality enums must give equal
    // meanings equal values. Reordering one of them still compiles and mislabels cells.
    return {review_packet::cell_value_dto_from(cell.value), cell.provenance,
            static_cast<ReconciliationCriticalityDto>(cell.criticality)};
}

// Flattens the variant into a kind and a match that is filled only for a proposed match. An
// alternative added to the variant compiles without a branch here and would go out with the
// record's default kind.
ReconciliationMatchOutcomeDto outcome_dto(const tavrins::reconciliation::ReconciliationMatchOutcome& outcome) {
    ReconciliationMatchOutcomeDto out;
    if (const auto* m = std::get_if<tavrins::reconciliation::MatchProposed>(&outcome)) {
        out.kind = Kind::MatchProposed;
        out.match = {m->eingangsdatum, money_dto(m->betrag), m->provenance};
    } else if (std::holds_alternative<tavrins::reconciliation::Gap>(outcome)) {
        out.kind = Kind::Gap;
    }
    return out;
}

LeaveGridReportDto report_dto(const contracts::LeaveGridReport& r) {
    // `clear` compares with a default report as a whole, so one finding in any field makes it
    // false, and a field added to the report counts too if its comparison covers it.
    // leave_grid_through_gate decides by this flag.
    return {r.unconfirmed_critical, r.unconfirmed_included_material, r.stale_or_error, r.source_mismatch,
            r == contracts::LeaveGridReport{}};
}

// The ledger, matched: `gateBlocked` when the embedded ledger cannot be read.
wire::CommandResult<tavrins::reconciliation::Reconciliation> reconcile_sample_ledger() {
    // Both commands come through here, so the grid that is shown and the grid that leaves follow
    // the same matching.
    auto ledger = tavrins::reconciliation::load_reconciliation_fixture();
    if (!ledger) return std::unexpected(IpcErrorDto::gate_blocked());
    return tavrins::reconciliation::reconcile_verguetung(ledger->invoices, ledger->payments);
}

// Turns the grid's cells into proposed changes, checks them together with the report, and only
// then goes to staging, so a refused proposal never reaches it. The result is the staged packet's
// id.
wire::CommandResult<std::string> stage_leave_grid_packet(runtime::AppRuntime& runtime,
                                                         const store::WorkspaceRecord& workspace,
                                                         const tavrins::reconciliation::LeaveGrid& grid,
                                                         const contracts::LeaveGridReport& report) {
    auto changes = tavrins::reconciliation::tabular_changes_from_cells(grid);
    if (!changes) return std::unexpected(IpcErrorDto::gate_blocked());
    contracts::TabularGridProposal proposal{grid.grid_id, grid.base_checkpoint, report, std::move(*changes)};
    if (auto checked = tavrins::reconciliation::check_tabular_leave_grid_preconditions(proposal); !checked) {
        return std::unexpected(runtime::into_ipc_error(checked.error()));
    }
    // A plain insert: a clash of ids is a store error and replaces nothing.
    const review_packet::StageRequest request{.workspace_id = workspace.workspace_id,
                                              .source_kind = "tabular_grid",
                                              .existing = review_packet::ExistingPacketRule::PlainInsert,
                                              .sequence = review_packet::PacketSequence::LeaveGrid};
    // The callback builds the packet from the stamp that staging hands it, which supplies the time
    // and the sequence number. It holds its surroundings by reference, so it must run before this
    // call returns.
    return review_packet::stage(
        runtime, request,
        [&](const review_packet::StagingStamp& stamp) -> wire::CommandResult<review_packet::StagedPacket> {
            // The proposal is given away here, so the callback is good for one call only.
            auto packet = contracts::new_review_packet(tavrins::reconciliation::leave_grid_packet_draft(
                grid, std::move(proposal), workspace.workspace_id, stamp.now_ms, stamp.sequence));
            if (!packet) return std::unexpected(runtime::into_ipc_error(packet.error()));
            return review_packet::staged_packet_from(*packet);
        });
}

// Returns the file for the target and leaves the whole export in `out`, because the caller still
// needs the flags that stand beside the content.
wire::CommandResult<LeaveGridDownloadDto> leave_grid_download(const tavrins::reconciliation::LeaveGrid& grid,
                                                              LeaveGridTargetDto target, tabular::TabularExport& out) {
    auto exported = tabular::build_tabular_export(grid.content);
    if (!exported) return std::unexpected(IpcErrorDto::gate_blocked());
    out = std::move(*exported);
    // Every target other than `CsvDownload` takes the JSON branch; the caller has to deal with
    // `ReviewPacket` before it comes here.
    const bool csv = target == LeaveGridTargetDto::CsvDownload;
    // `bytes` and `raw` are views into this string, so it must live until the base64 text is made.
    const std::string text = csv ? out.csv : tabular::write_tabular_export_json(out.xlsx);
    const auto bytes = std::as_bytes(std::span(text));
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (csv)
        return LeaveGridDownloadDto{"reconciliation-leave-grid.csv", "text/csv; charset=utf-8", "csv",
                                    platform::encode_base64(raw)};
    return LeaveGridDownloadDto{"reconciliation-leave-grid.xlsx-compatible.json", "application/json", out.xlsx.format,
                                platform::encode_base64(raw)};
}

}  // namespace

ReconciliationGridDto reconciliation_to_grid_dto(const tavrins::reconciliation::Reconciliation& reconciliation) {
    ReconciliationGridDto out;
    for (const auto& group : reconciliation.verfahren) {
        VerfahrenReconciliationDto g{group.verfahren_id, {}};
        for (const auto& row : group.rows) {
            // Filled by position: a new member in the row record must be matched here. The last
            // flag is true only for a proposed match, so a row with a gap gets `true, false`.
            g.rows.push_back({cell_dto(row.geschaeftszeichen), cell_dto(row.rechnungsdatum), cell_dto(row.betrag),
                              outcome_dto(row.zahlungseingang), true,
                              std::holds_alternative<tavrins::reconciliation::MatchProposed>(row.zahlungseingang)});
        }
        out.verfahren.push_back(std::move(g));
    }
    // Payments that found no invoice belong to no row, so they are listed beside the groups, each
    // with its own `verfahren_id`.
    for (const auto& p : reconciliation.unmatched_payments) {
        out.unmatched_payments.push_back({p.verfahren_id, p.eingangsdatum, money_dto(p.betrag), p.provenance});
    }
    // These three are passed on as the library set them; nothing here decides them.
    out.read_only = reconciliation.read_only;
    out.system_of_record = reconciliation.system_of_record;
    out.auto_confirmed = reconciliation.auto_confirmed;
    out.ui_state = wire::UiStateDto::Success;
    return out;
}

wire::CommandResult<LeaveGridOutcomeDto> leave_grid_through_gate(runtime::AppRuntime& runtime,
                                                                 const store::WorkspaceRecord& workspace,
                                                                 ReconciliationGridDto grid_dto,
                                                                 const tavrins::reconciliation::LeaveGrid& grid,
                                                                 const contracts::LeaveGridReport& report,
                                                                 LeaveGridTargetDto target) {
    LeaveGridOutcomeDto out;
    out.target = target;
    out.grid = std::move(grid_dto);
    out.report = report_dto(report);
    // The gate: with findings the answer ends here, before anything is staged or exported, and
    // still shows the grid and the report that explain why.
    if (!out.report.clear) return out;
    out.gate_clear = true;
    // This way out sets only the packet's id; the download, its flags and `ui_state` keep their
    // defaults.
    if (target == LeaveGridTargetDto::ReviewPacket) {
        auto staged = stage_leave_grid_packet(runtime, workspace, grid, report);
        if (!staged) return std::unexpected(std::move(staged.error()));
        out.staged_packet_id = std::move(*staged);
        return out;
    }
    tabular::TabularExport exported;
    auto download = leave_grid_download(grid, target, exported);
    if (!download) return std::unexpected(std::move(download.error()));
    out.download = std::move(*download);
    // Read only after the download succeeded: until then `exported` may still hold its defaults,
    // which say nothing about an export.
    out.local_only = exported.local_only;
    out.canonical_write_attempted = exported.canonical_write_attempted;
    out.apply_token_minted = exported.apply_token_minted;
    out.ui_state = wire::UiStateDto::Success;
    return out;
}

// The row serves only as a check that the workspace can be loaded; the grid itself comes from the
// ledger alone and is the same for every workspace.
wire::CommandResult<ReconciliationGridDto> reconcile_payments(runtime::AppRuntime& runtime, ReconcilePaymentsReq req) {
    auto workspace = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto reconciled = reconcile_sample_ledger();
    if (!reconciled) return std::unexpected(std::move(reconciled.error()));
    return reconciliation_to_grid_dto(*reconciled);
}

wire::CommandResult<LeaveGridOutcomeDto> reconciliation_leave_grid(runtime::AppRuntime& runtime,
                                                                   ReconciliationLeaveGridReq req) {
    auto workspace = runtime::load_workspace_row(runtime, req.workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    auto reconciled = reconcile_sample_ledger();
    if (!reconciled) return std::unexpected(std::move(reconciled.error()));
    const tavrins::reconciliation::LeaveGrid grid =
        tavrins::reconciliation::build_reconciliation_leave_grid(workspace->current_checkpoint_id, *reconciled);
    // The report is taken from the very cells that are handed to the gate below, so the verdict
    // and the content that leaves cannot differ.
    const contracts::LeaveGridReport report = tabular::leave_grid_report(grid.content.cells);
    return leave_grid_through_gate(runtime, *workspace, reconciliation_to_grid_dto(*reconciled), grid, report,
                                   req.target);
}

// The strings are the names callers use, so renaming a function leaves the interface alone, while
// changing a string breaks its callers.
std::vector<ipc::CommandBinding> reconciliation_commands() {
    return {
        ipc::bind<&reconcile_payments>("reconcile_payments"),
        ipc::bind<&reconciliation_leave_grid>("reconciliation_leave_grid"),
    };
}

}  // namespace tavrins::app::reconciliation
