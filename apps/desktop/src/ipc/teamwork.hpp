// The ten teamwork commands: the handoff inbox, open, accept, reject and the
// send-for-review stub; pairing begin, approve and status; presence and
// activity. All answer from the sample team; only accept writes, one review
// packet row. Every id is checked before anything is looked up.
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "teamwork/records.hpp"

namespace tavrins::ipc {

CommandResult<teamwork::HandoffInboxListResp> handoff_inbox_list(runtime::AppRuntime& runtime,
                                                                 teamwork::HandoffInboxListReq req);
CommandResult<teamwork::HandoffOpenResp> handoff_open(runtime::AppRuntime& runtime, teamwork::HandoffOpenReq req);
CommandResult<teamwork::HandoffAcceptResp> handoff_accept(runtime::AppRuntime& runtime, teamwork::HandoffAcceptReq req);
CommandResult<teamwork::HandoffRejectResp> handoff_reject(runtime::AppRuntime& runtime, teamwork::HandoffRejectReq req);
CommandResult<teamwork::HandoffSendForReviewResp> handoff_send_for_review(teamwork::HandoffSendForReviewReq req);
CommandResult<teamwork::PairingBeginResp> pairing_begin(teamwork::PairingBeginReq req);
CommandResult<teamwork::PairingApproveResp> pairing_approve(teamwork::PairingApproveReq req);
CommandResult<teamwork::PairingStatusResp> pairing_status(teamwork::PairingStatusReq req);
CommandResult<teamwork::PresenceListResp> presence_list(teamwork::PresenceListReq req);
CommandResult<teamwork::ActivityListResp> activity_list(teamwork::ActivityListReq req);

std::vector<CommandBinding> teamwork_commands();

}  // namespace tavrins::ipc
