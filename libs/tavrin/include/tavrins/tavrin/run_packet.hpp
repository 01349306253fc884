// What a tavrin run stages: one review packet that would create the golden
// user-stories document in the managed workspace. The run itself writes no
// file; applying the packet does.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "tavrins/contracts/review_error.hpp"
#include "tavrins/contracts/review_packet.hpp"
#include "tavrins/contracts/tavrin_run.hpp"

namespace tavrins::tavrin {

inline constexpr std::string_view kUserStoriesPath = "tavrin-runs/idrena/user-stories.json";
inline constexpr std::string_view kUserStoriesGroupId = "group-c08-user-stories";
// The before-hash of a file that does not exist yet.
inline constexpr std::string_view kMissingFileHash = "tavrins-aa06:missing";

// The user-stories document of the fixture: 63 lines, each ended by CR LF.
[[nodiscard]] std::string_view golden_user_stories();

// The LF count, plus one for a last line without LF.
[[nodiscard]] std::uint32_t count_document_lines(std::string_view text);

// The validated packet, in status ready_for_review, with `base_checkpoint_id`
// (the workspace's current checkpoint) as its base. A record without review
// packet references is a failed precondition; a refusal of the packet is
// returned as it stands.
[[nodiscard]] std::expected<contracts::ReviewPacket, contracts::ReviewPacketContractError> build_tavrin_run_packet(
    std::string_view base_checkpoint_id, const contracts::TavrinRunRecord& record,
    const contracts::TavrinVersionRef& requested);

}  // namespace tavrins::tavrin
