/*
 * Checks the limits validate_closeout puts on a closeout's summary, result text and structured
 * output reference, which violation it names when several are broken, and which run states count
 * as ended.
 */
#include "tavrins/adapters/run.hpp"

#include <gtest/gtest.h>

namespace tavrins::adapters {
namespace {

TEST(ValidateCloseout, ChecksInOrder) {
    struct Case {
        std::string summary;
        std::optional<std::size_t> result_bytes;
        std::optional<std::size_t> ref_bytes;
        std::optional<CloseoutViolation> want;
    };
    // The limits are inclusive: 2048, 16384 and 512 bytes pass together, and one byte more is
    // refused. Rows that break two limits fix the order: 16385 with 513 gives OversizedResultText,
    // so the reference is judged last.
    const std::vector<Case> cases = {
        {"done", std::nullopt, std::nullopt, std::nullopt},
        {" \t\n", 20000, std::nullopt, CloseoutViolation::EmptySummary},
        {std::string(2048, 'a'), 16384, 512, std::nullopt},
        {std::string(2049, 'a'), 20000, std::nullopt, CloseoutViolation::OversizedSummary},
        {"ok", 16385, 513, CloseoutViolation::OversizedResultText},
        {"ok", std::nullopt, 513, CloseoutViolation::OversizedStructuredOutputRef},
    };
    for (const auto& c : cases) {
        RunCloseout closeout;
        closeout.summary = c.summary;
        if (c.result_bytes) closeout.result_text = std::string(*c.result_bytes, 'r');
        if (c.ref_bytes) closeout.structured_output_ref = std::string(*c.ref_bytes, 's');
        EXPECT_EQ(validate_closeout(closeout), c.want) << c.summary.size();
    }
}

TEST(RunState, TerminalFromCompletedOn) {
    EXPECT_FALSE(is_terminal(HarnessRunState::WaitingForApproval));
    EXPECT_TRUE(is_terminal(HarnessRunState::Completed));
    EXPECT_TRUE(is_terminal(HarnessRunState::NoChanges));
}

}  // namespace
}  // namespace tavrins::adapters
