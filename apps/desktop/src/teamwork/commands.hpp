// The ten teamwork commands: the handoff inbox, open, accept, reject and the
// send-for-review stub; pairing begin, approve and status; presence and
// activity. All answer from the sample team; only accept writes, one review
// packet row. Every id is checked before anything is looked up.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "teamwork/records.hpp"

namespace tavrins::app::teamwork {

ipc::CommandResult<teamwork::HandoffInboxListResp> handoff_inbox_list(runtime::AppRuntime& runtime,
                                                                      teamwork::HandoffInboxListReq req);
ipc::CommandResult<teamwork::HandoffOpenResp> handoff_open(runtime::AppRuntime& runtime, teamwork::HandoffOpenReq req);
ipc::CommandResult<teamwork::HandoffAcceptResp> handoff_accept(runtime::AppRuntime& runtime,
                                                               teamwork::HandoffAcceptReq req);
ipc::CommandResult<teamwork::HandoffRejectResp> handoff_reject(runtime::AppRuntime& runtime,
                                                               teamwork::HandoffRejectReq req);
ipc::CommandResult<teamwork::HandoffSendForReviewResp> handoff_send_for_review(teamwork::HandoffSendForReviewReq req);
ipc::CommandResult<teamwork::PairingBeginResp> pairing_begin(teamwork::PairingBeginReq req);
ipc::CommandResult<teamwork::PairingApproveResp> pairing_approve(teamwork::PairingApproveReq req);
ipc::CommandResult<teamwork::PairingStatusResp> pairing_status(teamwork::PairingStatusReq req);
ipc::CommandResult<teamwork::PresenceListResp> presence_list(teamwork::PresenceListReq req);
ipc::CommandResult<teamwork::ActivityListResp> activity_list(teamwork::ActivityListReq req);

std::vector<ipc::CommandBinding> teamwork_commands();

}  // namespace tavrins::app::teamwork
