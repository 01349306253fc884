// The studio's adversarial check: one user story scored against the fixed
// INVEST rubric, checked against the quality contract, and four findings
// that name what still stands between the candidate and a publish. The
// badge it reports changes nothing by itself.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "studio/quality.hpp"
#include "studio/records.hpp"

namespace tavrins::app::studio {

// "rubric-invest-deterministic" 1.0.0: independent, negotiable, valuable,
// estimable, small, testable, one evaluation step each.
[[nodiscard]] StudioQualityRubric invest_rubric();

// One item per user story, in order, with the story's evidence.
[[nodiscard]] StudioQualityItemSet build_quality_items(const StudioTranscriptFixture& fixture);

// The first story with an open question (else the first story) scored on
// every criterion; always NeedsReview. Without stories the assessment names
// no item, which the contract refuses.
[[nodiscard]] StudioQualityAssessment assess_first_open_story(const StudioTranscriptFixture& fixture,
                                                              const StudioQualityRubric& rubric);

// The first seed's finding, weak evidence, ambiguity and missing approval;
// the text "studio fixture has no unsupported assumption seed" without seeds.
[[nodiscard]] std::expected<std::vector<StudioAdversarialFindingDto>, std::string> build_adversarial_findings(
    const StudioTranscriptFixture& fixture);

// The whole check for `candidate_id`, or the internal error's text.
[[nodiscard]] std::expected<StudioAdversarialCheckResp, std::string> adversarial_check_result(
    std::string candidate_id, const StudioTranscriptFixture& fixture);

}  // namespace tavrins::app::studio
