/*
 * Answers the handoff, pairing, presence and activity commands by calling the teamwork library and
 * moving its results into wire records. Apart from handoff_send_for_review, the handlers first
 * check the workspace, bundle or device ids they work with. Library errors are turned into IPC
 * errors through into_ipc_error. Only handoff_accept uses the runtime: it loads a workspace row
 * and stages a review packet.
 */
#include "teamwork/commands.hpp"

#include <fmt/format.h>

#include "review_packet/staging.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/ipc_error/teamwork.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/teamwork/handoffs.hpp"
#include "tavrins/teamwork/pairing.hpp"
#include "tavrins/teamwork/presence.hpp"
#include "teamwork/handoff_packet.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::teamwork {

using runtime::into_ipc_error;
using wire::IpcErrorDto;
using wire::UiStateDto;

namespace {

// The one rule for the list answers: no entries is a success shown as Idle, not an error. The
// handlers call it after filling their response.
UiStateDto listed(bool empty) { return empty ? UiStateDto::Idle : UiStateDto::Success; }

// The identifier check every teamwork body runs first; its refusal is `forbidden`.
wire::CommandResult<void> checked_id(std::string_view id) {
    if (auto valid = workspace::validate_identifier(id); !valid) return std::unexpected(std::move(valid.error()));
    return {};
}

}  // namespace

wire::CommandResult<HandoffInboxListResp> handoff_inbox_list(runtime::AppRuntime&, HandoffInboxListReq req) {
    // The check yields no value, so on success the request's own text is used from here on.
    if (auto id = checked_id(req.workspace_id); !id) return std::unexpected(id.error());
    HandoffInboxListResp resp;
    for (auto& item : tavrins::teamwork::handoff_inbox(req.workspace_id)) {
        // The row is filled by position from strings, so two swapped entries would still compile
        // and show up under the wrong names.
        resp.items.push_back({std::move(item.bundle_id), std::move(item.source_device_id),
                              std::move(item.review_packet_id), std::move(item.status)});
    }
    resp.ui_state = listed(resp.items.empty());
    return resp;
}

wire::CommandResult<HandoffOpenResp> handoff_open(runtime::AppRuntime&, HandoffOpenReq req) {
    if (auto id = checked_id(req.bundle_id); !id) return std::unexpected(id.error());
    auto opened = tavrins::teamwork::open_handoff(req.bundle_id);
    if (!opened) return std::unexpected(into_ipc_error(opened.error()));
    // Every string and list is moved out of the opened handoff, which must not be read after this.
    // Only the checkpoint count is a plain copy.
    return HandoffOpenResp{
        std::move(opened->bundle_id),         std::move(opened->workspace_id), std::move(opened->source_device_id),
        std::move(opened->review_packet_ids), opened->checkpoint_count,        UiStateDto::Success};
}

wire::CommandResult<HandoffAcceptResp> handoff_accept(runtime::AppRuntime& runtime, HandoffAcceptReq req) {
    if (auto id = checked_id(req.bundle_id); !id) return std::unexpected(id.error());
    // Accepting comes first because its result supplies both the packet id to compare with and the
    // workspace to stage in.
    auto accepted = tavrins::teamwork::accept_handoff(req.bundle_id);
    if (!accepted) return std::unexpected(into_ipc_error(accepted.error()));
    // The caller's packet id must name the staged packet exactly: no trim, no case folding.
    if (req.packet_id && *req.packet_id != accepted->review_packet_id) {
        // An absent packet id skips this comparison, while an empty one is present and is compared
        // like any other text. The refusal comes before the workspace is loaded, so nothing is
        // staged.
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    // The workspace comes from the manifest; the request cannot steer it.
    auto workspace = runtime::load_workspace_row(runtime, accepted->workspace_id);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    // Accepting again rewrites a row still open for review; one that was
    // applied, partly applied or discarded keeps its history and answers
    // `conflict` rather than being reset to ready.
    const review_packet::StageRequest request{.workspace_id = workspace->workspace_id,
                                              .source_kind = kHandoffSourceKind,
                                              .existing = review_packet::ExistingPacketRule::ReplaceOpen};
    // The packet is built inside the callback from the accepted handoff, which is only borrowed.
    // The handoff may therefore be moved from only after stage has returned, as the answer below
    // does.
    auto stored = review_packet::stage(runtime, request, [&](const review_packet::StagingStamp&) {
        return wire::CommandResult<review_packet::StagedPacket>(
            handoff_packet(*accepted, workspace->current_checkpoint_id));
    });
    // The request sets no refusal text of its own, unlike the tavrin run, so the error from
    // staging goes to the caller as it is.
    if (!stored) return std::unexpected(std::move(stored.error()));
    return HandoffAcceptResp{std::move(accepted->bundle_id), std::move(accepted->review_packet_id),
                             UiStateDto::NeedsReview};
}

wire::CommandResult<HandoffRejectResp> handoff_reject(runtime::AppRuntime&, HandoffRejectReq req) {
    if (auto id = checked_id(req.bundle_id); !id) return std::unexpected(id.error());
    // The reason goes nowhere: a rejected handoff stays in the inbox.
    auto rejected = tavrins::teamwork::reject_handoff(req.bundle_id);
    // A bundle that the library refuses to reject gives its error here; only an accepted rejection
    // returns the bundle id.
    if (!rejected) return std::unexpected(into_ipc_error(rejected.error()));
    return HandoffRejectResp{std::move(rejected->bundle_id), UiStateDto::Success};
}

// Packaging is not built: the answer only names the bundle the packet would
// travel in, and says the packet still needs review.
wire::CommandResult<HandoffSendForReviewResp> handoff_send_for_review(HandoffSendForReviewReq req) {
    // The order matters: braces evaluate from left to right, so the text is formatted before the
    // packet id is moved away. For "p1" the answer holds "pending-handoff-bundle:p1" and then
    // "p1". With the two swapped, the format would read a moved-from string.
    return HandoffSendForReviewResp{fmt::format("pending-handoff-bundle:{}", req.packet_id), std::move(req.packet_id),
                                    UiStateDto::NeedsReview};
}

wire::CommandResult<PairingBeginResp> pairing_begin(PairingBeginReq req) {
    if (auto id = checked_id(req.workspace_id); !id) return std::unexpected(id.error());
    // Refuses a name that is empty or only white space. A name that passes is handed on as typed,
    // with any spaces around it.
    if (platform::is_blank(req.display_name)) return std::unexpected(IpcErrorDto::gate_blocked());
    auto invitation = tavrins::teamwork::begin_pairing(req.workspace_id, req.display_name);
    if (!invitation) return std::unexpected(into_ipc_error(invitation.error()));
    // The expiry leaves as decimal text, so 1500 becomes "1500". A reader has to parse it before
    // comparing it with a clock, since text order is not number order.
    return PairingBeginResp{std::move(invitation->channel_id), std::move(invitation->invitation_code),
                            fmt::format("{}", invitation->expires_at_ms), UiStateDto::Success};
}

wire::CommandResult<PairingApproveResp> pairing_approve(PairingApproveReq req) {
    if (auto id = checked_id(req.workspace_id); !id) return std::unexpected(id.error());
    // Both ids must pass before anything is approved. The workspace is checked first, so when both
    // are bad the caller sees the workspace's refusal.
    if (auto id = checked_id(req.device_id); !id) return std::unexpected(id.error());
    auto paired = tavrins::teamwork::approve_pairing(req.workspace_id, req.device_id, req.approved_role);
    if (!paired) return std::unexpected(into_ipc_error(paired.error()));
    // The status word is taken from the pairing that came back, so the answer reports the state
    // the library returned and does not assume one.
    return PairingApproveResp{std::move(paired->device_id),
                              std::string(tavrins::teamwork::trust_status_word(paired->trust_status)),
                              UiStateDto::Success};
}

wire::CommandResult<PairingStatusResp> pairing_status(PairingStatusReq req) {
    if (auto id = checked_id(req.workspace_id); !id) return std::unexpected(id.error());
    PairingStatusResp resp;
    for (auto& row : tavrins::teamwork::pairing_device_statuses(req.workspace_id)) {
        // Uses the same word function as pairing_approve, so a status is spelled alike in both
        // answers.
        resp.devices.push_back({std::move(row.device_id), std::move(row.display_name),
                                std::string(tavrins::teamwork::trust_status_word(row.trust_status))});
    }
    resp.ui_state = listed(resp.devices.empty());
    return resp;
}

wire::CommandResult<PresenceListResp> presence_list(PresenceListReq req) {
    if (auto id = checked_id(req.workspace_id); !id) return std::unexpected(id.error());
    // One snapshot supplies the device rows and the labels for the whole team, so the two parts of
    // the answer belong to the same reading.
    tavrins::teamwork::TeamPresence presence = tavrins::teamwork::presence_snapshot(req.workspace_id);
    PresenceListResp resp;
    for (auto& row : presence.devices) {
        // Seven values are filled by position and nearly all are text, so check their order
        // against the response record when either side changes.
        resp.devices.push_back({std::move(row.device_id), std::move(row.display_name),
                                std::string(tavrins::teamwork::presence_status_name(row.presence_status)),
                                std::move(row.last_seen_label), std::move(row.availability_label),
                                std::move(row.share_store_status_label), std::move(row.waiting_packet_id)});
    }
    resp.view_freshness_label = std::move(presence.view_freshness_label);
    // This label describes the snapshot as a whole. Each device row has its own label of the same
    // name, already moved in the loop above.
    resp.share_store_status_label = std::move(presence.share_store_status_label);
    resp.ui_state = listed(resp.devices.empty());
    return resp;
}

wire::CommandResult<ActivityListResp> activity_list(ActivityListReq req) {
    if (auto id = checked_id(req.workspace_id); !id) return std::unexpected(id.error());
    ActivityListResp resp;
    for (auto& item : tavrins::teamwork::team_activity(req.workspace_id)) {
        // Entries are appended as they are read, so the answer keeps the order in which
        // team_activity gives them.
        resp.items.push_back({std::move(item.audit_event_id), std::move(item.summary), std::move(item.packet_id)});
    }
    // Reads the response's list, because the source items have been moved from by now.
    resp.ui_state = listed(resp.items.empty());
    return resp;
}

// A handler can be reached as a command only if it is bound in a list like this one. The functions
// differ in whether they take the runtime, and ipc::bind accepts both forms.
std::vector<ipc::CommandBinding> teamwork_commands() {
    return {
        ipc::bind<&handoff_inbox_list>("handoff_inbox_list"),
        ipc::bind<&handoff_open>("handoff_open"),
        ipc::bind<&handoff_accept>("handoff_accept"),
        ipc::bind<&handoff_reject>("handoff_reject"),
        ipc::bind<&handoff_send_for_review>("handoff_send_for_review"),
        ipc::bind<&pairing_begin>("pairing_begin"),
        ipc::bind<&pairing_approve>("pairing_approve"),
        ipc::bind<&pairing_status>("pairing_status"),
        ipc::bind<&presence_list>("presence_list"),
        ipc::bind<&activity_list>("activity_list"),
    };
}

}  // namespace tavrins::app::teamwork
