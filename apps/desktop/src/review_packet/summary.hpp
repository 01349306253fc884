// One stored packet as the review views show it.
#pragma once

#include <expected>

#include "review_packet/records.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/store/pool.hpp"

namespace tavrins::review_packet {

// The columns list and get select, in this order.
inline constexpr std::string_view kSummaryColumns =
    "review_packet_id, workspace_id, base_checkpoint_id, status, source_kind, payload_json";

// Builds the summary of one row of `kSummaryColumns`, looking its workspace
// up afresh. A missing workspace or an unreadable payload is shown, not
// failed; a column that cannot be read or another workspace failure fails.
[[nodiscard]] std::expected<ReviewPacketSummaryDto, wire::IpcErrorDto> review_packet_row_to_dto(
    const store::Row& row, const runtime::AppRuntime& runtime);

}  // namespace tavrins::review_packet
