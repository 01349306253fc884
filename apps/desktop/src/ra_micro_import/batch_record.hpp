// The import batch record: one pretty-printed JSON file per import, in
// .tavrins/imports of the workspace's own folder, beside (not inside) its
// managed copy, saying which export became which workspace and what became
// of every file. Nothing reads it back.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ra_micro_import/records.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::ra_micro_import {

inline constexpr std::string_view kSourceSystem = "ra_micro";

struct ImportBatchRecord {
    std::string import_batch_id;
    std::string source_system;
    RaMicroImportSourceKindDto source_kind = RaMicroImportSourceKindDto::Folder;
    std::string source_path;
    std::string workspace_id;
    std::string first_checkpoint_id;
    std::uint32_t document_count = 0;
    std::uint32_t skipped_count = 0;
    std::vector<RaMicroImportEntryDto> entries;

    friend constexpr auto wire_description(wire::Tag<ImportBatchRecord>) {
        using T = ImportBatchRecord;
        return wire::record<T>("ImportBatchRecord", wire::field("import_batch_id", &T::import_batch_id),
                               wire::field("source_system", &T::source_system),
                               wire::field("source_kind", &T::source_kind), wire::field("source_path", &T::source_path),
                               wire::field("workspace_id", &T::workspace_id),
                               wire::field("first_checkpoint_id", &T::first_checkpoint_id),
                               wire::field("document_count", &T::document_count),
                               wire::field("skipped_count", &T::skipped_count), wire::field("entries", &T::entries));
    }
};

// "<id>-ra-micro-import".
[[nodiscard]] std::string import_batch_id(std::string_view workspace_id);

// Writes <workspace folder>/.tavrins/imports/<batch id>.json through a
// "<batch id>.json.tmp" sibling, so the record is whole or absent. Every
// failure is internal: "workspace managed source has no parent", "create
// import metadata dir: …", "write import metadata: …".
[[nodiscard]] wire::CommandResult<void> write_import_metadata(const runtime::WorkspaceRecord& record,
                                                              const std::filesystem::path& source,
                                                              RaMicroImportSourceKindDto kind,
                                                              std::string_view batch_id,
                                                              const std::vector<RaMicroImportEntryDto>& entries);

}  // namespace tavrins::app::ra_micro_import
