// The RA-MICRO Track A import's interface records. The entry record is also
// the entry object of the import batch record, in the same key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::ra_micro_import {

// Travels by variant name, not by number, so renaming a variant here changes the interface while
// reordering does not. The kind also decides what the path must be: check_import_source_kind wants
// a real folder for `Folder` and a plain file for `Zip`.
enum class RaMicroImportSourceKindDto : std::uint8_t { Folder, Zip };

constexpr auto wire_description(wire::Tag<RaMicroImportSourceKindDto>) {
    using E = RaMicroImportSourceKindDto;
    return wire::enumeration<E>("RaMicroImportSourceKindDto", wire::variant(E::Folder, "Folder"),
                                wire::variant(E::Zip, "Zip"));
}

struct RaMicroImportReq {
    std::string workspace_id;
    std::string display_name;
    std::string source_path;
    RaMicroImportSourceKindDto source_kind = RaMicroImportSourceKindDto::Folder;
    std::optional<bool> dry_run;  // none counts as not set

    friend constexpr auto wire_description(wire::Tag<RaMicroImportReq>) {
        using T = RaMicroImportReq;
        // `dry_run` alone may be left out, on the way in and on the way out; the four fields
        // before it have no such leave.
        return wire::record<T>("RaMicroImportReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name),
                               wire::field("source_path", &T::source_path), wire::field("source_kind", &T::source_kind),
                               wire::field("dry_run", &T::dry_run).defaulted().skip_if_absent());
    }
};

// One file of the export: imported (with where it went and its content hash)
// or skipped (with why).
struct RaMicroImportEntryDto {
    std::string original_path;
    std::optional<std::string> imported_path;
    std::string status;
    std::optional<std::string> reason;
    // Filled for skipped files too: the ZIP reader hands over the member's size, but 0 for a
    // symbolic link, whose data is not counted as content.
    std::uint64_t byte_length = 0;
    std::optional<std::string> content_hash;

    // Compares member by member, so an absent hash equals only another absent hash, never an empty
    // string.
    bool operator==(const RaMicroImportEntryDto&) const = default;

    friend constexpr auto wire_description(wire::Tag<RaMicroImportEntryDto>) {
        using T = RaMicroImportEntryDto;
        // The order of these fields is also the key order of the batch record's entries; moving
        // one changes what is written there.
        return wire::record<T>("RaMicroImportEntryDto", wire::field("original_path", &T::original_path),
                               wire::field("imported_path", &T::imported_path), wire::field("status", &T::status),
                               wire::field("reason", &T::reason), wire::field("byte_length", &T::byte_length),
                               wire::field("content_hash", &T::content_hash));
    }
};

struct RaMicroImportResp {
    workspace::WorkspaceDto workspace;
    std::string source_system;
    // Starts as `Folder`, so whoever answers a ZIP import has to set it.
    RaMicroImportSourceKindDto source_kind = RaMicroImportSourceKindDto::Folder;
    std::string import_batch_id;
    // Neither count is derived from `entries`; the code that fills the response has to keep the
    // three in step.
    std::uint32_t document_count = 0;
    std::uint32_t skipped_count = 0;
    std::string first_checkpoint_id;
    std::vector<RaMicroImportEntryDto> entries;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<RaMicroImportResp>) {
        using T = RaMicroImportResp;
        return wire::record<T>(
            "RaMicroImportResp", wire::field("workspace", &T::workspace),
            wire::field("source_system", &T::source_system), wire::field("source_kind", &T::source_kind),
            wire::field("import_batch_id", &T::import_batch_id), wire::field("document_count", &T::document_count),
            wire::field("skipped_count", &T::skipped_count),
            wire::field("first_checkpoint_id", &T::first_checkpoint_id), wire::field("entries", &T::entries),
            wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::ra_micro_import
