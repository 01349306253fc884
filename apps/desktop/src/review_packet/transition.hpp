// Which action a packet's status allows, where it leads and why it is
// refused: one pure table, read by the apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/contracts/workspace_role.hpp"

namespace tavrins::app::review_packet {

enum class ReviewPacketAction : std::uint8_t {
    Approve,
    Apply,
    ApplySelected,
    RequestChanges,
    KeepDraft,
    Discard,
    AskRevise
};
using contracts::WorkspaceRole;

struct ReviewActor {
    std::string id;
    WorkspaceRole role = WorkspaceRole::Viewer;
};

struct TerminalStatus {
    contracts::ReviewPacketStatus status;
};
struct IllegalTransition {
    contracts::ReviewPacketStatus from;
    ReviewPacketAction action;
};
struct ActorNotPermitted {
    WorkspaceRole role;
    ReviewPacketAction action;
};
struct PacketNotApplyable {};
struct SelectionRequired {};
struct UnknownChangeGroups {
    std::vector<std::string> ids;  // in the order given, repeats kept
};
using ReviewPacketTransitionError = std::variant<TerminalStatus, IllegalTransition, ActorNotPermitted,
                                                 PacketNotApplyable, SelectionRequired, UnknownChangeGroups>;

struct ReviewPacketTransitionOutcome {
    std::optional<ReviewPacketTransitionError> error;
    bool allowed = false;
    ReviewPacketAction action = ReviewPacketAction::Apply;
    std::optional<contracts::ReviewPacketStatus> next_status;
};

// Terminal status, then the table, then the role, then the selection, then
// conflicts and checks; the first refusal wins.
[[nodiscard]] ReviewPacketTransitionOutcome transition_review_packet(const contracts::ReviewPacket& packet,
                                                                     ReviewPacketAction action,
                                                                     const ReviewActor& actor,
                                                                     const std::vector<std::string>& group_ids);

// "None", or "Some(<error>)" with the error as diagnostics show it, e.g.
// "Some(IllegalTransition { from: Draft, action: Apply })".
[[nodiscard]] std::string transition_error_diagnostic(const std::optional<ReviewPacketTransitionError>& error);

}  // namespace tavrins::app::review_packet
