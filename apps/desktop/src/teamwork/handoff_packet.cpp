/*
 * Builds the staged review packet for an accepted handoff from its arguments alone, reading and
 * writing no store. The group and the check are filled first, then moved into the payload.
 */
#include "teamwork/handoff_packet.hpp"

#include <fmt/format.h>

namespace tavrins::app::teamwork {

review_packet::StagedPacket handoff_packet(const tavrins::teamwork::AcceptedHandoff& accepted,
                                           std::string_view current_checkpoint_id) {
    // For a bundle id of "b1" the single target is "handoffs/b1", which matches the fixed change
    // count of one.
    review_packet::PersistedChangeGroup group{
        .id = "group_handoff_bundle",
        .title = "Open handoff",
        .summary = "Review accepted teammate handoff bundle before Apply",
        .change_count = 1,
        .targets = {fmt::format("handoffs/{}", accepted.bundle_id)},
    };
    review_packet::PersistedCheckResult check{
        .name = "handoff manifest validation",
        .status = "passed",
        .detail = fmt::format("validated bundle {}, packet {}, {} checkpoint object(s)", accepted.bundle_id,
                              accepted.review_packet_id, accepted.manifest.checkpoint_refs.size()),
    };
    // The packet keeps the id the handoff already carries, and its one patch set is
    // default-constructed. Approvals, conflicts and last apply start out empty.
    return {
        .review_packet_id = accepted.review_packet_id,
        .payload = {.base_checkpoint_id = std::string(current_checkpoint_id),
                    .proposal = {review_packet::PersistedPatchSet{}},
                    .grouped_changes = {std::move(group)},
                    .checks = {std::move(check)},
                    .conflicts = {},
                    .approvals = {},
                    .last_apply = std::nullopt},
    };
}

}  // namespace tavrins::app::teamwork
