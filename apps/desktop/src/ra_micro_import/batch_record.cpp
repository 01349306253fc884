/*
 * Builds the JSON record of one import and puts it on the disk. The workspace's managed path leads
 * to its folder, from there to the imports folder, and one DurableChanges object collects both the
 * folder creation and the file write until a single flush at the end. The caller passes the batch
 * id in, so the id in the record and the one in the file name are the same text.
 */
#include "ra_micro_import/batch_record.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ra_micro_import/entries.hpp"
#include "runtime/ipc_error/os.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::ra_micro_import {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

std::string import_batch_id(std::string_view workspace_id) { return fmt::format("{}-ra-micro-import", workspace_id); }

wire::CommandResult<void> write_import_metadata(const runtime::WorkspaceRecord& record, const fs::path& source,
                                                RaMicroImportSourceKindDto kind, std::string_view batch_id,
                                                const std::vector<RaMicroImportEntryDto>& entries) {
    auto workspace_folder = runtime::managed_workspace_root(record.managed_path);
    if (!workspace_folder) return std::unexpected(std::move(workspace_folder.error()));
    const fs::path folder = store::imports_folder_of(*workspace_folder);
    // The records' folder may be new, and with it the entries above the
    // record: all go to the disk in one step, which the row that follows
    // must never outlive in a power cut.
    platform::DurableChanges changes;
    if (auto made = changes.make_folders(folder); !made) {
        return std::unexpected(runtime::into_ipc_error("create import metadata dir", made.error()));
    }

    // Initialised by position, so the order must follow the members of ImportBatchRecord. The
    // path, the workspace id and the checkpoint id are neighbouring strings, and swapping two of
    // them would still compile.
    const ImportBatchRecord batch{std::string(batch_id),
                                  std::string(kSourceSystem),
                                  kind,
                                  workspace::path_text(source),
                                  record.workspace_id,
                                  record.initial_checkpoint_id,
                                  count_imported_entries(entries),
                                  count_skipped_entries(entries),
                                  entries};
    const std::string record_name = fmt::format("{}{}", batch_id, store::kRecordSuffix);
    const std::string temporary_name = fmt::format("{}{}", batch_id, store::kRecordTemporarySuffix);
    auto written =
        changes.write_file(folder / record_name, folder / temporary_name, wire::to_json_pretty(batch) + "\n");
    // The flush runs only after a successful write and reuses the same result, so a failure of
    // either step leaves through the one error below.
    if (written) written = changes.flush();
    if (!written) {
        return std::unexpected(runtime::into_ipc_error("write import metadata", written.error()));
    }
    return {};
}

}  // namespace tavrins::app::ra_micro_import
