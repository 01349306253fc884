// The review-packet commands: list and get here, apply, apply-selected and
// discard over review_packet/, and the transition stub. Their records are the
// review packet's own (review_packet/records.hpp).
#pragma once

#include <vector>

#include "ipc/command.hpp"
#include "review_packet/records.hpp"

namespace tavrins::app::review_packet {

// Every stored packet, narrowed to one workspace and one stored status when
// given; a workspace id that is not a plain identifier is `forbidden`.
wire::CommandResult<ReviewPacketListResp> review_packet_list(runtime::AppRuntime& runtime, ReviewPacketListReq req);

// One packet by id; an id no row has gives packet null and "idle".
wire::CommandResult<ReviewPacketGetResp> review_packet_get(runtime::AppRuntime& runtime, PacketReq req);

// Every change group of the packet (or every group still open once it is
// partially applied), or only the named ones; see review_packet/apply.hpp.
wire::CommandResult<ReviewPacketApplyResp> review_packet_apply(runtime::AppRuntime& runtime, ReviewPacketApplyReq req);
wire::CommandResult<ReviewPacketApplyResp> review_packet_apply_selected(runtime::AppRuntime& runtime,
                                                                        ReviewPacketApplyReq req);
// Throws the packet away, undoing its apply first; see review_packet/discard.hpp.
wire::CommandResult<wire::EmptyResp> review_packet_discard(runtime::AppRuntime& runtime, PacketReq req);
wire::CommandResult<ReviewPacketTransitionResp> review_packet_transition(ReviewPacketTransitionReq req);

std::vector<ipc::CommandBinding> review_packet_commands();

}  // namespace tavrins::app::review_packet
