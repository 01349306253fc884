/*
 * Checks the reading of status text, including spellings that must be refused, and the round trip
 * from status to text and back.
 */
#include "tavrins/contracts/review_packet_status.hpp"

#include <gtest/gtest.h>

namespace tavrins::contracts {
namespace {

using S = ReviewPacketStatus;

TEST(ReviewPacketStatus, ReadsStoredNamesTheirCamelFormsAndOpenButNoOtherSpelling) {
    // Matching is exact: a different letter case or a space on either side gives no status, as
    // nothing is trimmed or folded.
    const std::vector<std::pair<std::string_view, std::optional<S>>> cases = {
        {"draft", S::Draft},
        {"ready_for_review", S::ReadyForReview},
        {"readyForReview", S::ReadyForReview},
        {"open", S::ReadyForReview},
        {"changesRequested", S::ChangesRequested},
        {"approved", S::Approved},
        {"partiallyApplied", S::PartiallyApplied},
        {"applied", S::Applied},
        {"discarded", S::Discarded},
        {"blocked", S::Blocked},
        {"agentRevising", S::AgentRevising},
        {"Applied", std::nullopt},
        {"APPLIED", std::nullopt},
        {" applied", std::nullopt},
        {"applied ", std::nullopt},
        {"Open", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, status] : cases) EXPECT_EQ(parse_review_packet_status(text), status) << text;
}

TEST(ReviewPacketStatus, EveryStatusReadsBackFromTheTextItIsStoredAs) {
    // The loop relies on the statuses being numbered without gaps from 0 to AgentRevising; one
    // declared after it needs a new bound. A status absent from the switch in status_text would
    // come out as "draft", read back as Draft and fail here.
    for (int i = 0; i <= static_cast<int>(S::AgentRevising); ++i) {
        const auto status = static_cast<S>(i);
        EXPECT_EQ(parse_review_packet_status(status_text(status)), status);
    }
    EXPECT_EQ(status_text(S::PartiallyApplied), "partially_applied");
}

}  // namespace
}  // namespace tavrins::contracts
