// The names an apply's two checkpoints are recorded under, and the one
// reading of them back. A discard trusts a post-apply checkpoint only when
// it reads as this packet's own, so the making and the reading live here,
// side by side: a change to one that the other does not follow would make
// every discard answer baseMoved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavrins/versioning/records.hpp"

namespace tavrins::app::review_packet {

// Which of an apply's two checkpoints.
enum class ApplyStage : std::uint8_t { PreApply, PostApply };

// Every name of one apply checkpoint. The id is
// "<packet>-<pre|post>-<16 hex digits of the base>-<millis>-<sequence>";
// the oplog and audit ids add "-oplog" and "-audit"; the three state
// references are "<area>/<packet>/<pre|post>-<hex>.json"; the save point is
// "Review packet <fnv1a64 hex of the id>".
struct ApplyCheckpointNames {
    std::string checkpoint_id;
    std::string oplog_id;
    std::string audit_id;
    std::string structured_state_ref;
    std::string agent_memory_ref;
    std::string thread_context_ref;
    std::string save_point_name;
};

// `base_hex` is the fnv1a64 hex of the checkpoint the workspace stood at
// when the apply began; a negative time counts as 0.
[[nodiscard]] ApplyCheckpointNames apply_checkpoint_names(std::string_view packet_id, ApplyStage stage,
                                                          std::string_view base_hex, std::int64_t at_unix_millis,
                                                          std::uint64_t sequence);

// The save point an apply checkpoint of this id is kept under.
[[nodiscard]] std::string apply_save_point_name(std::string_view checkpoint_id);

// What a checkpoint's names say about it: the stage and base of `packet_id`'s
// apply that recorded it, or nothing when they are not exactly the names
// `apply_checkpoint_names` gives for them.
struct ReadApplyCheckpoint {
    ApplyStage stage = ApplyStage::PreApply;
    std::string base_hex;
    bool operator==(const ReadApplyCheckpoint&) const = default;
};
[[nodiscard]] std::optional<ReadApplyCheckpoint> read_apply_checkpoint(
    const tavrins::versioning::CheckpointManifest& manifest, std::string_view packet_id);

}  // namespace tavrins::app::review_packet
