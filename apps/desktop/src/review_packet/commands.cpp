/*
 * Answers the review-packet commands and supplies the table that binds them to their names. List
 * and get read stored rows and turn each into a summary, while apply and discard hand over to
 * their own functions. Errors from reading the store are translated to interface errors first;
 * those from summaries, apply and discard already have that form and pass through unchanged.
 */
#include "review_packet/commands.hpp"

#include "review_packet/apply.hpp"
#include "review_packet/discard.hpp"
#include "review_packet/loading.hpp"
#include "review_packet/packet_rows.hpp"
#include "review_packet/summary.hpp"
#include "runtime/ipc_error/store.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::review_packet {

// The answer is all or nothing: a single row that cannot be read or summarised fails the whole
// list.
wire::CommandResult<ReviewPacketListResp> review_packet_list(runtime::AppRuntime& runtime, ReviewPacketListReq req) {
    // The workspace id is checked before the database is queried. Without one, the filter stays
    // empty and packets of all workspaces are listed.
    if (req.unit_of_work) {
        if (auto valid = workspace::validate_identifier(*req.unit_of_work); !valid)
            return std::unexpected(valid.error());
    }
    auto rows = review_packet::list_packet_rows(runtime.store_database, {req.unit_of_work, req.status});
    if (!rows) return std::unexpected(runtime::into_ipc_error(rows.error()));

    ReviewPacketListResp resp;
    resp.packets.reserve(rows->size());
    // One object serves all rows of this call, rather than a new one being made for each packet.
    review_packet::PacketWorkspaces workspaces(runtime);
    for (auto& row : *rows) {
        // The query can succeed while a single row does not, so each row carries its own result.
        if (!row) return std::unexpected(runtime::into_ipc_error(row.error()));
        auto summary = review_packet::review_packet_row_to_dto(std::move(*row), workspaces);
        if (!summary) return std::unexpected(std::move(summary.error()));
        resp.packets.push_back(std::move(*summary));
    }
    return resp;
}

wire::CommandResult<ReviewPacketGetResp> review_packet_get(runtime::AppRuntime& runtime, PacketReq req) {
    auto found = review_packet::find_packet_row(runtime.store_database, req.packet_id);
    if (!found) return std::unexpected(runtime::into_ipc_error(found.error()));
    // An unknown id is a successful answer without a packet, not an error, so callers must look at
    // the packet or the state.
    if (!*found) return ReviewPacketGetResp{std::nullopt, wire::UiStateDto::Idle};
    // The first star unwraps the lookup result and the second the optional row. What remains is
    // again a result, because the row may exist and still be unreadable.
    auto& row = **found;
    if (!row) return std::unexpected(runtime::into_ipc_error(row.error()));
    review_packet::PacketWorkspaces workspaces(runtime);
    auto summary = review_packet::review_packet_row_to_dto(std::move(*row), workspaces);
    if (!summary) return std::unexpected(std::move(summary.error()));
    return ReviewPacketGetResp{std::move(*summary), wire::UiStateDto::Success};
}

wire::CommandResult<ReviewPacketApplyResp> review_packet_apply(runtime::AppRuntime& runtime, ReviewPacketApplyReq req) {
    // The whole packet: the request's group list is read and ignored.
    return review_packet::apply_review_packet(runtime, req.packet_id, {});
}

wire::CommandResult<ReviewPacketApplyResp> review_packet_apply_selected(runtime::AppRuntime& runtime,
                                                                        ReviewPacketApplyReq req) {
    // An empty list must stop here: apply_review_packet takes it to mean the whole packet, as
    // review_packet_apply does, so choosing no group would otherwise apply them all.
    if (req.group_ids.empty()) return std::unexpected(wire::IpcErrorDto::gate_blocked());
    return review_packet::apply_review_packet(runtime, req.packet_id, req.group_ids);
}

wire::CommandResult<wire::EmptyResp> review_packet_discard(runtime::AppRuntime& runtime, PacketReq req) {
    // Only a failure is passed on; whatever a successful discard returns is not reported.
    if (auto discarded = review_packet::discard_review_packet(runtime, req.packet_id); !discarded) {
        return std::unexpected(std::move(discarded.error()));
    }
    return wire::EmptyResp{};
}

wire::CommandResult<ReviewPacketTransitionResp> review_packet_transition(ReviewPacketTransitionReq req) {
    // Lifecycle transitions other than apply and discard have no command yet:
    // every request is answered as a draft, and nothing is read or written.
    return ReviewPacketTransitionResp{std::move(req.packet_id), "draft", wire::UiStateDto::Success};
}

// A handler is reachable under the name given here, so a new command needs an entry in this list
// besides its function.
std::vector<ipc::CommandBinding> review_packet_commands() {
    return {ipc::bind<&review_packet_list>("review_packet_list"),
            ipc::bind<&review_packet_get>("review_packet_get"),
            ipc::bind<&review_packet_apply>("review_packet_apply"),
            ipc::bind<&review_packet_apply_selected>("review_packet_apply_selected"),
            ipc::bind<&review_packet_discard>("review_packet_discard"),
            ipc::bind<&review_packet_transition>("review_packet_transition")};
}

}  // namespace tavrins::app::review_packet
