/*
 * Tests a closeout's texts against their limits and names the first one broken, changing nothing.
 */
#include "tavrins/adapters/run.hpp"

#include <cstdint>

#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {

using platform::is_blank;

std::optional<CloseoutViolation> validate_closeout(const RunCloseout& closeout) {
    if (is_blank(closeout.summary)) return CloseoutViolation::EmptySummary;
    // Sizes are in bytes, not characters, and a text exactly at its limit passes.
    if (closeout.summary.size() > kMaxSummaryBytes) return CloseoutViolation::OversizedSummary;
    // A missing text breaks no limit.
    if (closeout.result_text && closeout.result_text->size() > kMaxResultTextBytes)
        return CloseoutViolation::OversizedResultText;
    if (closeout.structured_output_ref && closeout.structured_output_ref->size() > kMaxStructuredOutputRefBytes)
        return CloseoutViolation::OversizedStructuredOutputRef;
    return std::nullopt;
}

}  // namespace tavrins::adapters
