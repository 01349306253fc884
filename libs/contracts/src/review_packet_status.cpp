/*
 * Converts review packet statuses to their text and back. Writing yields one snake_case name per
 * status, while reading also takes camelCase forms and "open", so text in an alternative spelling
 * comes out in the snake_case one after a round trip.
 */
#include "tavrins/contracts/review_packet_status.hpp"

#include <array>
#include <utility>

namespace tavrins::contracts {

std::string_view status_text(ReviewPacketStatus status) {
    switch (status) {
        case ReviewPacketStatus::Draft:
            return "draft";
        case ReviewPacketStatus::ReadyForReview:
            return "ready_for_review";
        case ReviewPacketStatus::ChangesRequested:
            return "changes_requested";
        case ReviewPacketStatus::Approved:
            return "approved";
        case ReviewPacketStatus::PartiallyApplied:
            return "partially_applied";
        case ReviewPacketStatus::Applied:
            return "applied";
        case ReviewPacketStatus::Discarded:
            return "discarded";
        case ReviewPacketStatus::Blocked:
            return "blocked";
        case ReviewPacketStatus::AgentRevising:
            return "agent_revising";
    }
    // Reached only by a value outside the listed enumerators, for instance one cast from an
    // integer.
    return "draft";
}

std::optional<ReviewPacketStatus> parse_review_packet_status(std::string_view text) {
    using S = ReviewPacketStatus;
    // The array size has to match the rows: spare slots would be value-initialized pairs with an
    // empty text, and an empty input would then parse.
    static constexpr std::array<std::pair<std::string_view, S>, 14> kForms{{
        {"draft", S::Draft},
        {"ready_for_review", S::ReadyForReview},
        {"readyForReview", S::ReadyForReview},
        {"open", S::ReadyForReview},
        {"changes_requested", S::ChangesRequested},
        {"changesRequested", S::ChangesRequested},
        {"approved", S::Approved},
        {"partially_applied", S::PartiallyApplied},
        {"partiallyApplied", S::PartiallyApplied},
        {"applied", S::Applied},
        {"discarded", S::Discarded},
        {"blocked", S::Blocked},
        {"agent_revising", S::AgentRevising},
        {"agentRevising", S::AgentRevising},
    }};
    for (const auto& [form, status] : kForms) {
        if (form == text) return status;
    }
    return std::nullopt;
}

// Works on raw text without parsing, so a new spelling of either status in kForms has to be added
// here too.
bool is_applied_status_text(std::string_view text) {
    return text == "applied" || text == "partially_applied" || text == "partiallyApplied";
}

}  // namespace tavrins::contracts
