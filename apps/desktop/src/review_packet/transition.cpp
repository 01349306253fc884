/*
 * Decides whether a review action may run on a packet and which status would follow, without
 * changing the packet. Status and action pick one cell of a fixed table; the cell gives the next
 * status and says whether the actor's role matters, and the request then passes the selection and
 * readiness checks in turn. The first check that fails ends the decision with its own error, which
 * a visitor can turn into text for diagnostics. The table and the name arrays are indexed by raw
 * enum codes, so they must follow the enums' order.
 */
#include "review_packet/transition.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {
namespace {

using contracts::ReviewPacketStatus;
using S = ReviewPacketStatus;
using A = ReviewPacketAction;

// One table entry. An empty target means the status does not allow the action for anyone; a set
// `role_checked` means a Viewer is refused even though the status allows it.
struct Cell {
    std::optional<S> target;
    bool role_checked = false;
};

constexpr Cell kNone{};
constexpr Cell to(S status) { return {status, false}; }
constexpr Cell by_role(S status) { return {status, true}; }

// Rows by status code (applied and discarded never reach it), columns by action code.
constexpr std::array<std::array<Cell, 7>, 9> kTable{{
    /* draft */ {kNone, kNone, kNone, kNone, to(S::Draft), to(S::Discarded), to(S::AgentRevising)},
    /* ready_for_review */
    {by_role(S::Approved), by_role(S::Applied), by_role(S::PartiallyApplied), to(S::ChangesRequested), to(S::Draft),
     to(S::Discarded), to(S::AgentRevising)},
    /* changes_requested */
    {by_role(S::Approved), kNone, kNone, to(S::ChangesRequested), to(S::Draft), to(S::Discarded), to(S::AgentRevising)},
    /* approved */
    {kNone, by_role(S::Applied), by_role(S::PartiallyApplied), to(S::ChangesRequested), to(S::Draft), to(S::Discarded),
     kNone},
    /* partially_applied */
    {kNone, by_role(S::Applied), by_role(S::PartiallyApplied), to(S::ChangesRequested), kNone, to(S::Discarded),
     to(S::AgentRevising)},
    /* applied */ {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* discarded */ {kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    /* blocked */ {kNone, kNone, kNone, to(S::ChangesRequested), kNone, to(S::Discarded), to(S::AgentRevising)},
    /* agent_revising */ {kNone, kNone, kNone, kNone, kNone, to(S::Discarded), kNone},
}};

// `next` is empty when the packet's status itself rules the action out; later refusals pass the
// cell's target, so the caller still learns where the action would have led.
ReviewPacketTransitionOutcome refuse(A action, ReviewPacketTransitionError error, std::optional<S> next) {
    return {std::move(error), false, action, next};
}

// The index is unchecked: a status added to the enum needs a name here and a row in the table, at
// the same position.
std::string_view status_name(S status) {
    static constexpr std::array<std::string_view, 9> kNames{"Draft",     "ReadyForReview",   "ChangesRequested",
                                                            "Approved",  "PartiallyApplied", "Applied",
                                                            "Discarded", "Blocked",          "AgentRevising"};
    return kNames[static_cast<std::size_t>(status)];
}
std::string_view action_name(A action) {
    static constexpr std::array<std::string_view, 7> kNames{"Approve",   "Apply",   "ApplySelected", "RequestChanges",
                                                            "KeepDraft", "Discard", "AskRevise"};
    return kNames[static_cast<std::size_t>(action)];
}
std::string_view role_name(WorkspaceRole role) {
    static constexpr std::array<std::string_view, 4> kNames{"Viewer", "Reviewer", "Editor", "Owner"};
    return kNames[static_cast<std::size_t>(role)];
}

// Called through std::visit, so each alternative of the error variant needs an overload here, or
// the code does not compile.
struct Render {
    std::string operator()(const TerminalStatus& e) const {
        return fmt::format("TerminalStatus({})", status_name(e.status));
    }
    std::string operator()(const IllegalTransition& e) const {
        return fmt::format("IllegalTransition {{ from: {}, action: {} }}", status_name(e.from), action_name(e.action));
    }
    std::string operator()(const ActorNotPermitted& e) const {
        return fmt::format("ActorNotPermitted {{ role: {}, action: {} }}", role_name(e.role), action_name(e.action));
    }
    std::string operator()(const PacketNotApplyable&) const { return "PacketNotApplyable"; }
    std::string operator()(const SelectionRequired&) const { return "SelectionRequired"; }
    std::string operator()(const UnknownChangeGroups& e) const {
        std::string list;
        for (const auto& id : e.ids) {
            if (!list.empty()) list += ", ";
            list += fmt::format("ChangeGroupId({})", wire::debug_quoted(id));
        }
        return fmt::format("UnknownChangeGroups([{}])", list);
    }
};

}  // namespace

ReviewPacketTransitionOutcome transition_review_packet(const contracts::ReviewPacket& packet, ReviewPacketAction action,
                                                       const ReviewActor& actor,
                                                       const std::vector<std::string>& group_ids) {
    // Settled before the table is read, so the empty rows for these two statuses serve only to
    // keep the later rows at their index.
    if (packet.status == S::Applied || packet.status == S::Discarded) {
        return refuse(action, TerminalStatus{packet.status}, std::nullopt);
    }
    const Cell cell = kTable[static_cast<std::size_t>(packet.status)][static_cast<std::size_t>(action)];
    if (!cell.target) return refuse(action, IllegalTransition{packet.status, action}, std::nullopt);
    // For example, a Viewer applying an Approved packet gets ActorNotPermitted with next status
    // Applied; on a Draft the same request has already failed above as IllegalTransition.
    if (cell.role_checked && actor.role == WorkspaceRole::Viewer) {
        return refuse(action, ActorNotPermitted{actor.role, action}, cell.target);
    }
    if (action == A::ApplySelected) {
        if (group_ids.empty()) return refuse(action, SelectionRequired{}, cell.target);
        UnknownChangeGroups unknown;
        // Goes through the whole selection before refusing, so the error names every unknown id at
        // once.
        for (const auto& id : group_ids) {
            const bool known =
                std::ranges::any_of(packet.change_items, [&](const auto& item) { return item.id == id; });
            if (!known) unknown.ids.push_back(id);
        }
        if (!unknown.ids.empty()) return refuse(action, std::move(unknown), cell.target);
    }
    if (action == A::Apply || action == A::ApplySelected) {
        // A partial selection is held to the whole packet's conflicts and checks, not just those
        // of the chosen groups. Empty lists block nothing.
        const bool open_conflict =
            std::ranges::any_of(packet.conflict_cards, [](const auto& card) { return !card.resolution.has_value(); });
        const bool unpassed = std::ranges::any_of(
            packet.checks, [](const auto& check) { return check.status != contracts::CheckStatus::Passed; });
        if (open_conflict || unpassed) return refuse(action, PacketNotApplyable{}, cell.target);
    }
    return {std::nullopt, true, action, cell.target};
}

std::string transition_error_diagnostic(const std::optional<ReviewPacketTransitionError>& error) {
    if (!error) return "None";
    return fmt::format("Some({})", std::visit(Render{}, *error));
}

}  // namespace tavrins::app::review_packet
