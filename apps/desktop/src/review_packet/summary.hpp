// One stored packet as the review views show it.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "review_packet/packet_rows.hpp"
#include "review_packet/records.hpp"
#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"

namespace tavrins::app::review_packet {

// The workspaces of the packets one list or get shows, each row read once
// however many of its packets are shown, and afresh for every list.
class PacketWorkspaces {
public:
    explicit PacketWorkspaces(runtime::AppRuntime& runtime) : runtime_(runtime) {}

    // The row as runtime::load_workspace_row gives it, `notFound` included;
    // a workspace being deleted or reclaimed while the list runs reads as it
    // then stands, or as `notFound` (workspace/listed_row.hpp).
    [[nodiscard]] const wire::CommandResult<store::WorkspaceRecord>& find(std::string_view workspace_id);

private:
    runtime::AppRuntime& runtime_;
    std::map<std::string, wire::CommandResult<store::WorkspaceRecord>, std::less<>> rows_;
};

// Builds the summary of one stored row. A missing workspace or an unreadable
// payload is shown, not failed; another workspace failure fails.
[[nodiscard]] wire::CommandResult<ReviewPacketSummaryDto> review_packet_row_to_dto(PacketRow row,
                                                                                   PacketWorkspaces& workspaces);

}  // namespace tavrins::app::review_packet
