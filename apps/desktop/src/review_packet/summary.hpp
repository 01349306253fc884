// One stored packet as the review views show it.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "review_packet/records.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/store/pool.hpp"

namespace tavrins::review_packet {

// The columns list and get select, in this order.
inline constexpr std::string_view kSummaryColumns =
    "review_packet_id, workspace_id, base_checkpoint_id, status, source_kind, payload_json";

// The workspaces of the packets one list or get shows, each row read once
// however many of its packets are shown, and afresh for every list.
class PacketWorkspaces {
public:
    explicit PacketWorkspaces(const runtime::AppRuntime& runtime) : runtime_(runtime) {}

    // The row as runtime::load_workspace_row gives it, `notFound` included.
    [[nodiscard]] const std::expected<store::WorkspaceRecord, wire::IpcErrorDto>& find(std::string_view workspace_id);

private:
    const runtime::AppRuntime& runtime_;
    std::map<std::string, std::expected<store::WorkspaceRecord, wire::IpcErrorDto>, std::less<>> rows_;
};

// Builds the summary of one row of `kSummaryColumns`. A missing workspace or
// an unreadable payload is shown, not failed; a column that cannot be read
// or another workspace failure fails.
[[nodiscard]] std::expected<ReviewPacketSummaryDto, wire::IpcErrorDto> review_packet_row_to_dto(
    const store::Row& row, PacketWorkspaces& workspaces);

}  // namespace tavrins::review_packet
