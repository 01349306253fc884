// The review packet an accepted handoff stages: no file change of its own,
// one change group and one check that record which bundle was accepted.
#pragma once

#include <string_view>

#include "review_packet/staging.hpp"
#include "tavrins/teamwork/handoffs.hpp"

namespace tavrins::teamwork {

inline constexpr std::string_view kHandoffSourceKind = "handoff";

// The row for `workspace_id`, based on its current checkpoint. The check's
// "passed" means the manifest rules held; no digest was compared.
[[nodiscard]] review_packet::StagedReviewPacketRow handoff_packet_row(const AcceptedHandoff& accepted,
                                                                      std::string_view workspace_id,
                                                                      std::string_view current_checkpoint_id);

}  // namespace tavrins::teamwork
