/*
 * Runs the import through import_ra_micro_track_a and turns its result into the answer of the
 * command, then binds that command to its interface name. A failed import is passed on unchanged,
 * without a partial answer.
 */
#include "ra_micro_import/commands.hpp"

#include <utility>

#include "ra_micro_import/batch_record.hpp"
#include "ra_micro_import/entries.hpp"
#include "ra_micro_import/import.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::ra_micro_import {

wire::CommandResult<RaMicroImportResp> workspace_import_ra_micro_track_a(runtime::AppRuntime& runtime,
                                                                         RaMicroImportReq req) {
    auto imported = ra_micro_import::import_ra_micro_track_a(runtime, req);
    if (!imported) return std::unexpected(std::move(imported.error()));
    RaMicroImportResp resp;
    // Copied before the next line moves the whole record away; read afterwards, the id could be
    // empty.
    resp.first_checkpoint_id = imported->record.initial_checkpoint_id;
    resp.workspace = workspace::workspace_record_to_dto(std::move(imported->record));
    resp.source_system = std::string(ra_micro_import::kSourceSystem);
    resp.source_kind = req.source_kind;
    resp.import_batch_id = std::move(imported->import_batch_id);
    // Both counts are taken from the entries while the result still owns them, so they must stay
    // above the move into the answer.
    resp.document_count = ra_micro_import::count_imported_entries(imported->entries);
    resp.skipped_count = ra_micro_import::count_skipped_entries(imported->entries);
    resp.entries = std::move(imported->entries);
    resp.ui_state = wire::UiStateDto::Success;
    return resp;
}

std::vector<ipc::CommandBinding> ra_micro_import_commands() {
    return {
        ipc::bind<&workspace_import_ra_micro_track_a>("workspace_import_ra_micro_track_a"),
    };
}

}  // namespace tavrins::app::ra_micro_import
