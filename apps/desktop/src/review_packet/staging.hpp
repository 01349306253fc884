// Storing a staged packet: the one `review_packets` row every stager writes,
// in status "ready_for_review".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "review_packet/payload.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::review_packet {

struct StagedReviewPacketRow {
    std::string review_packet_id;
    std::string workspace_id;
    std::string source_kind;  // "tavrin_run", "workspace_package", "docx_reimport", …
    PersistedReviewPacketPayload payload;
};

// What happens when a row of the same id is already stored.
enum class ExistingPacketRule : std::uint8_t {
    // Replace a row still open for review, in any workspace; one that was
    // applied, partially applied or discarded keeps its apply record: `conflict`.
    ReplaceOpen,
    // Replace only this workspace's row while it is "ready_for_review"; a row
    // of another workspace or in any other status: `conflict`.
    SameWorkspaceOnly,
    // Never replace: an existing id fails the insert ("store error: …").
    PlainInsert,
};

struct StagingOptions {
    // The caller's clock reading in Unix milliseconds, stored as its decimal
    // digits in `created_at` and `updated_at`; without it, the store's UTC
    // time as "YYYY-MM-DDTHH:MM:SSZ".
    std::optional<std::int64_t> stamp_ms;
    ExistingPacketRule existing = ExistingPacketRule::ReplaceOpen;
};

// Writes the row in one transaction, by `options.existing`; a refusal or a
// failure changes nothing. A database failure is "store error: {}".
[[nodiscard]] std::expected<void, wire::IpcErrorDto> insert_review_packet_row(const runtime::AppRuntime& runtime,
                                                                              const StagedReviewPacketRow& row,
                                                                              const StagingOptions& options);

}  // namespace tavrins::review_packet
