// The status vocabulary of review packets and how a stored status text reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrins::contracts {

enum class ReviewPacketStatus : std::uint8_t {
    Draft,
    ReadyForReview,
    ChangesRequested,
    Approved,
    PartiallyApplied,
    Applied,
    Discarded,
    Blocked,
    AgentRevising,
};

// The text every status write stores: "draft", "ready_for_review", …
[[nodiscard]] std::string_view status_text(ReviewPacketStatus status);

// Exact, case-sensitive: the stored snake_case names, their camelCase forms
// and "open" (ready for review). Anything else reads as nothing.
[[nodiscard]] std::optional<ReviewPacketStatus> parse_review_packet_status(std::string_view text);

// "applied", "partially_applied" or "partiallyApplied": the stored texts
// after which a packet's last apply record speaks for it.
[[nodiscard]] bool is_applied_status_text(std::string_view text);

}  // namespace tavrins::contracts
