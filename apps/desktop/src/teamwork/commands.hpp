// The ten teamwork commands: the handoff inbox, open, accept, reject and the
// send-for-review stub; pairing begin, approve and status; presence and
// activity. All answer from the sample team; only accept writes, one review
// packet row. Every id is checked before anything is looked up.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "teamwork/records.hpp"

namespace tavrins::app::teamwork {

wire::CommandResult<teamwork::HandoffInboxListResp> handoff_inbox_list(runtime::AppRuntime& runtime,
                                                                       teamwork::HandoffInboxListReq req);
wire::CommandResult<teamwork::HandoffOpenResp> handoff_open(runtime::AppRuntime& runtime, teamwork::HandoffOpenReq req);
wire::CommandResult<teamwork::HandoffAcceptResp> handoff_accept(runtime::AppRuntime& runtime,
                                                                teamwork::HandoffAcceptReq req);
wire::CommandResult<teamwork::HandoffRejectResp> handoff_reject(runtime::AppRuntime& runtime,
                                                                teamwork::HandoffRejectReq req);
wire::CommandResult<teamwork::HandoffSendForReviewResp> handoff_send_for_review(teamwork::HandoffSendForReviewReq req);
wire::CommandResult<teamwork::PairingBeginResp> pairing_begin(teamwork::PairingBeginReq req);
wire::CommandResult<teamwork::PairingApproveResp> pairing_approve(teamwork::PairingApproveReq req);
wire::CommandResult<teamwork::PairingStatusResp> pairing_status(teamwork::PairingStatusReq req);
wire::CommandResult<teamwork::PresenceListResp> presence_list(teamwork::PresenceListReq req);
wire::CommandResult<teamwork::ActivityListResp> activity_list(teamwork::ActivityListReq req);

std::vector<ipc::CommandBinding> teamwork_commands();

}  // namespace tavrins::app::teamwork
