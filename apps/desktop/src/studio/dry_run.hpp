// The studio's dry run: the one fixed run plan for a candidate, which the
// tavrin run check must accept while refusing the same plan once it asks to
// apply, and the four check rows the page is shown.
#pragma once

#include <string>
#include <vector>

#include "studio/records.hpp"
#include "tavrins/contracts/tavrin_run.hpp"

namespace tavrins::app::studio {

// Dry-run mode, the transcript's content hash as the one input, the draft
// tavrin 0.1.0, and no right to apply: `apply_requested` asks to apply
// without that right.
[[nodiscard]] contracts::TavrinRunPlan build_dry_run_request(const std::string& workspace_id,
                                                             const StudioTranscriptFixture& fixture,
                                                             bool may_emit_review_packet, bool apply_requested);

// Evidence coverage and schema validity passed; unsupported claims and write
// access blocked.
[[nodiscard]] std::vector<StudioCheckDto> studio_dry_run_checks(const StudioTranscriptFixture& fixture);

// "studio-dry-run:" and the fixture id.
[[nodiscard]] std::string studio_dry_run_id(const StudioTranscriptFixture& fixture);

// The successful answer for `candidate_id`.
[[nodiscard]] StudioDryRunResp dry_run_result(std::string candidate_id, const StudioTranscriptFixture& fixture);

}  // namespace tavrins::app::studio
