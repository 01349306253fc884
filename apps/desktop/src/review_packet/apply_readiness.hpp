// What list and get show beside a packet's changes: the checkpoint it is
// judged against, its conflict cards, and the first reason that blocks an
// apply, as a label and a code. All pure functions of the row and payload.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "review_packet/payload.hpp"
#include "review_packet/records.hpp"
#include "tavrins/contracts/review_packet.hpp"

namespace tavrins::app::review_packet {

// The post-apply checkpoint of the last apply when the stored status text
// says applied (or partially applied) and one is recorded; else the row's
// base column; else the payload's base; else none. An empty text counts.
[[nodiscard]] std::optional<std::string> effective_base(const std::optional<std::string>& row_base,
                                                        const PersistedReviewPacketPayload& payload,
                                                        std::string_view status_text);

// The applied group ids a summary shows: those of the last apply, but only
// after an apply status.
[[nodiscard]] std::set<std::string> shown_applied_groups(const PersistedReviewPacketPayload& payload,
                                                         std::string_view status_text);

// One card of a stored conflict value at 0-based `position`; never fails,
// missing or mistyped members take their defaults.
[[nodiscard]] ReviewPacketConflictDto review_packet_conflict_from_json(std::size_t position, const wire::Value& value);
[[nodiscard]] bool conflict_resolution_recorded(const wire::Value& resolution);
[[nodiscard]] bool has_unresolved_conflict(const std::vector<wire::Value>& conflicts);

// Target text to the ids of the groups that name it, in group order; a
// group naming a target twice is listed twice.
[[nodiscard]] std::map<std::string, std::vector<std::string>> change_group_targets(
    const std::vector<PersistedChangeGroup>& groups);
[[nodiscard]] bool has_ambiguous_change_groups(const std::vector<PersistedChangeGroup>& groups);
[[nodiscard]] bool has_unpassed_check(const std::vector<ReviewPacketCheckDto>& checks);

struct ApplyBlockInputs {
    std::optional<std::string> found;  // "Workspace unavailable" when the workspace is gone
    std::string_view status_text;
    bool base_moved = false;
    bool invalid_review_path = false;
    bool has_approvals = false;
    const std::vector<ReviewPacketCheckDto>* checks = nullptr;
    const std::vector<ReviewPacketConflictDto>* conflicts = nullptr;
};

// The label of the first of: a found label, a status not ready, a moved
// base, an invalid review path, an unresolved conflict, a pending approval,
// a check not passed.
[[nodiscard]] std::optional<std::string> apply_blocked_label(const ApplyBlockInputs& inputs);
[[nodiscard]] std::string apply_blocked_reason_code(std::string_view label);

// What the proposal itself leaves Apply to do: the label of a kind Apply
// cannot write (a tabular grid, a package lifecycle action) or of a patch
// set with neither a file patch nor a structured write, none when it has
// something to write. The list shows it and the apply refuses by it, so
// the two always agree.
[[nodiscard]] std::optional<std::string> proposal_blocked_label(const PersistedProposal& proposal);

// Whether every file patch of a patch set has exactly one owning group by
// path and that group is among `applied`. False for other proposals.
[[nodiscard]] bool all_groups_applied(const contracts::ReviewPacket& packet, const std::vector<std::string>& applied);

}  // namespace tavrins::app::review_packet
