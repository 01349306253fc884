#include "tavrins/adapters/run.hpp"

#include <cstdint>

#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {

using platform::is_blank;

std::optional<CloseoutViolation> validate_closeout(const RunCloseout& closeout) {
    if (is_blank(closeout.summary)) return CloseoutViolation::EmptySummary;
    if (closeout.summary.size() > max_summary_bytes) return CloseoutViolation::OversizedSummary;
    if (closeout.result_text && closeout.result_text->size() > max_result_text_bytes)
        return CloseoutViolation::OversizedResultText;
    if (closeout.structured_output_ref && closeout.structured_output_ref->size() > max_structured_output_ref_bytes)
        return CloseoutViolation::OversizedStructuredOutputRef;
    return std::nullopt;
}

}  // namespace tavrins::adapters
