// Storing a staged packet: the one `review_packets` row every stager writes,
// in status "ready_for_review".
#pragma once

#include <expected>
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

// Inserts the row, or replaces one of the same id that is still open for
// review. A row that was already applied, partially applied or discarded is
// never replaced, so its apply record survives: `conflict`. A database
// failure is "store error: {}".
[[nodiscard]] std::expected<void, wire::IpcErrorDto> insert_review_packet_row(const runtime::AppRuntime& runtime,
                                                                            const StagedReviewPacketRow& row);

}  // namespace tavrins::review_packet
