// The review packet an accepted handoff stages: no file change of its own,
// one change group and one check that record which bundle was accepted.
#pragma once

#include <string_view>

#include "review_packet/staging.hpp"
#include "tavrins/teamwork/handoffs.hpp"

namespace tavrins::app::teamwork {

inline constexpr std::string_view kHandoffSourceKind = "handoff";

// The packet, based on the workspace's current checkpoint; it is stored
// with source kind `kHandoffSourceKind`. The check's "passed" means the
// manifest rules held; no digest was compared.
[[nodiscard]] review_packet::StagedPacket handoff_packet(const tavrins::teamwork::AcceptedHandoff& accepted,
                                                         std::string_view current_checkpoint_id);

}  // namespace tavrins::app::teamwork
