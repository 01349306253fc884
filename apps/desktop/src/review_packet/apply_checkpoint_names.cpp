/*
 * Builds all the names of an apply checkpoint from packet, stage, base, time and sequence, and
 * reads a stored manifest back into stage and base. The reader takes the id apart from the front,
 * one piece at a time, then hands the pieces to the maker and compares the results, so the maker
 * alone decides what a well-formed name is. No state is kept between calls.
 */
#include "review_packet/apply_checkpoint_names.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "tavrins/platform/fnv1a.hpp"

namespace tavrins::app::review_packet {
namespace {

constexpr std::string_view stage_word(ApplyStage stage) { return stage == ApplyStage::PreApply ? "pre" : "post"; }

// A run of decimal digits at the front of `text`, taken off it.
std::optional<std::uint64_t> take_number(std::string_view& text) {
    // An unsigned target makes from_chars refuse a sign, and a value past 64 bits is an error too;
    // in both cases `text` stays as it was. "1700-3" gives 1700 and leaves "-3".
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// A mismatch leaves `text` untouched, so the reader can try "post-" first and "pre-" after it on
// the same text.
bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

ApplyCheckpointNames apply_checkpoint_names(std::string_view packet_id, ApplyStage stage, std::string_view base_hex,
                                            std::int64_t at_unix_millis, std::uint64_t sequence) {
    const std::string id_base = fmt::format("{}-{}", stage_word(stage), base_hex);
    // The clamp keeps a minus sign out of the id, which take_number could not read back.
    const std::string checkpoint_id =
        fmt::format("{}-{}-{}-{}", packet_id, id_base, std::max<std::int64_t>(at_unix_millis, 0), sequence);
    // The state references carry neither time nor sequence, so two applies of one packet from the
    // same base share them, while their ids differ.
    return {
        .checkpoint_id = checkpoint_id,
        .oplog_id = checkpoint_id + "-oplog",
        .audit_id = checkpoint_id + "-audit",
        .structured_state_ref = fmt::format("structured/{}/{}.json", packet_id, id_base),
        .agent_memory_ref = fmt::format("agent-memory/{}/{}.json", packet_id, id_base),
        .thread_context_ref = fmt::format("threads/{}/{}.json", packet_id, id_base),
        .save_point_name = apply_save_point_name(checkpoint_id),
    };
}

std::string apply_save_point_name(std::string_view checkpoint_id) {
    return fmt::format("Review packet {}", platform::fnv1a64_hex(checkpoint_id));
}

std::optional<ReadApplyCheckpoint> read_apply_checkpoint(const tavrins::versioning::CheckpointManifest& manifest,
                                                         std::string_view packet_id) {
    std::string_view rest = manifest.id;
    // The packet id is matched whole instead of splitting at dashes, so it may contain dashes
    // itself.
    if (!take(rest, packet_id) || !take(rest, "-")) return std::nullopt;
    ApplyStage stage = ApplyStage::PreApply;
    if (take(rest, "post-")) {
        stage = ApplyStage::PostApply;
    } else if (!take(rest, "pre-")) {
        return std::nullopt;
    }
    constexpr std::size_t kHexDigits = 16;
    if (rest.size() < kHexDigits) return std::nullopt;
    const std::string base_hex(rest.substr(0, kHexDigits));
    rest.remove_prefix(kHexDigits);
    if (!take(rest, "-")) return std::nullopt;
    const auto millis = take_number(rest);
    if (!millis || !take(rest, "-")) return std::nullopt;
    const auto sequence = take_number(rest);
    // The upper bound keeps the cast to a signed time below from changing the value.
    if (!sequence || !rest.empty() || *millis > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    // Read back only what making gives: the same names, byte for byte.
    const ApplyCheckpointNames made =
        apply_checkpoint_names(packet_id, stage, base_hex, static_cast<std::int64_t>(*millis), *sequence);
    // Catches spellings that parse but were never made: a sequence "007" reads as 7, is rebuilt as
    // "7" and no longer equals the stored id.
    if (made.checkpoint_id != manifest.id || made.structured_state_ref != manifest.structured_state_ref) {
        return std::nullopt;
    }
    return ReadApplyCheckpoint{stage, base_hex};
}

}  // namespace tavrins::app::review_packet
