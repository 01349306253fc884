#include "ra_micro_import/import.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "ra_micro_import/batch_record.hpp"
#include "ra_micro_import/entries.hpp"
#include "ra_micro_import/staging.hpp"
#include "ra_micro_import/zip_reader.hpp"
#include "runtime/clock.hpp"
#include "workspace/create.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::ra_micro_import {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

wire::CommandResult<void> read_export(const fs::path& source, RaMicroImportSourceKindDto kind, const fs::path& staging,
                                      ImportReport& report, const ImportSeams& seams) {
    if (kind == RaMicroImportSourceKindDto::Folder)
        return walk_import_folder(source, staging, report, seams.read_fault);
    auto zip = open_import_zip_file(source, seams.read_fault);
    if (!zip) return std::unexpected(std::move(zip.error()));
    return read_import_zip(ArchiveBytes(zip->file.get(), zip->size, "read RA-Micro ZIP", zip->name), "", staging,
                           report);
}

}  // namespace

wire::CommandResult<fs::path> check_import_source_kind(const std::string& source_path,
                                                       RaMicroImportSourceKindDto kind) {
    auto canonical = workspace::canonicalize_source_path(source_path);
    if (!canonical) return canonical;
    struct stat info {};
    if (::lstat(canonical->c_str(), &info) != 0) return std::unexpected(IpcErrorDto::not_found());
    const bool fits = kind == RaMicroImportSourceKindDto::Folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    if (!fits) return std::unexpected(IpcErrorDto::not_found());
    return canonical;
}

wire::CommandResult<ImportedWorkspace> import_ra_micro_track_a(const runtime::AppRuntime& runtime,
                                                               const RaMicroImportReq& req, const ImportSeams& seams) {
    // A dry run is never carried out; it reads and creates nothing.
    if (req.dry_run.value_or(false)) return std::unexpected(IpcErrorDto::gate_blocked());
    auto source = check_import_source_kind(req.source_path, req.source_kind);
    if (!source) return std::unexpected(std::move(source.error()));
    // Refused before the export is read, not only once the workspace is made.
    if (auto named = workspace::validate_display_name(req.display_name); !named)
        return std::unexpected(std::move(named.error()));
    // The export stays apart from the store and from the staging folders:
    // walking a folder that holds the staging folder would read what the
    // walk itself writes.
    const fs::path staging_root = import_staging_root(runtime.store_root);
    if (workspace::paths_overlap(*source, runtime.store_root) || workspace::paths_overlap(*source, staging_root))
        return std::unexpected(IpcErrorDto::forbidden());
    const bool is_zip = req.source_kind == RaMicroImportSourceKindDto::Zip;

    auto before = fingerprint_import_source(*source, is_zip, seams.read_fault);
    if (!before) return std::unexpected(std::move(before.error()));

    auto now = runtime::now_ms();
    if (!now) return std::unexpected(std::move(now.error()));
    // Dropped on every way out, which removes the staging folder.
    const auto held_staging =
        create_import_staging_dir(staging_root, kStagingPrefix, ::getpid(), std::max<std::int64_t>(*now, 0));
    if (!held_staging) return std::unexpected(held_staging.error());
    const fs::path& staging = held_staging->path();

    ImportReport report;
    if (auto read = read_export(*source, req.source_kind, staging, report, seams); !read)
        return std::unexpected(std::move(read.error()));
    if (seams.after_read) seams.after_read();

    auto after = fingerprint_import_source(*source, is_zip, seams.read_fault);
    if (!after) return std::unexpected(std::move(after.error()));
    if (*after != *before) return std::unexpected(IpcErrorDto::internal(std::string(kSourceChanged)));

    // The batch record is written into the claimed folder before the row,
    // so no crash and no failure leaves an imported workspace without it: a
    // failed record fails the creation, which takes the folder away again.
    std::string batch_id = import_batch_id(req.workspace_id);
    const auto write_record = [&](const runtime::WorkspaceRecord& record) -> wire::CommandResult<void> {
        if (seams.before_batch_record) seams.before_batch_record(record.managed_path.parent_path());
        return write_import_metadata(record, *source, req.source_kind, batch_id, report.entries);
    };
    auto record = workspace::create_managed_workspace(
        runtime,
        workspace::NewManagedWorkspace{req.workspace_id, req.display_name, staging, *source, false, write_record});
    if (!record) return std::unexpected(std::move(record.error()));
    return ImportedWorkspace{std::move(*record), std::move(batch_id), std::move(report.entries)};
}

}  // namespace tavrins::app::ra_micro_import
