/*
 * Produces a fixed, repeatable quality check from a transcript fixture. The fixture's stories
 * become quality items, one story is scored against the rubric, and both rubric and assessment
 * must pass validation before findings are gathered and the response is filled. The scores depend
 * on the criterion alone, and the response asks for human sign-off and blocks publishing whatever
 * they are.
 */
#include "studio/adversarial.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace tavrins::app::studio {
namespace {

// Wraps each segment id in a link, keeping order and duplicates; adversarial_check_result unwraps
// them again for the response.
std::vector<StudioEvidenceLink> links_of(const std::vector<std::string>& segment_ids) {
    std::vector<StudioEvidenceLink> out;
    for (const auto& id : segment_ids) out.push_back({id});
    return out;
}

// Matches on the ids that invest_rubric uses, so renaming a criterion there silently drops it to
// the default 70. Today "negotiable" and "estimable" take that default.
std::uint8_t score_rubric_criterion(std::string_view criterion_id) {
    if (criterion_id == "small") return 75;
    if (criterion_id == "valuable" || criterion_id == "testable" || criterion_id == "independent") return 85;
    return 70;
}

}  // namespace

// The id and version are copied into every assessment and into the response, and the criteria's
// order here is the order of the scores there.
StudioQualityRubric invest_rubric() {
    return {
        .id = "rubric-invest-deterministic",
        .version = {1, 0, 0},
        .family = StudioRubricFamily::Invest,
        .criteria =
            {
                {"independent",
                 "Independent",
                 {"Check whether the story can be reasoned about without hidden dependencies."}},
                {"negotiable",
                 "Negotiable",
                 {"Check whether open questions preserve negotiation instead of guessing."}},
                {"valuable", "Valuable", {"Check whether the user benefit is explicit and grounded."}},
                {"estimable", "Estimable", {"Check whether scope blockers are visible."}},
                {"small", "Small", {"Check whether the story can be sliced for one build brief."}},
                {"testable", "Testable", {"Check whether acceptance evidence and checks are inspectable."}},
            },
    };
}

// Story ids become item ids, which is how the assessment's item_id can be matched to this set. A
// fixture without stories gives a set with no items.
StudioQualityItemSet build_quality_items(const StudioTranscriptFixture& fixture) {
    StudioQualityItemSet set{"studio-transcript-candidate", fixture.source.artifact_id, "deterministic-fixture", {}};
    for (const auto& story : fixture.expected.user_stories) {
        set.items.push_back(
            {story.id, story.title, story.actor, story.goal, story.benefit, links_of(story.evidence_segment_ids)});
    }
    return set;
}

StudioQualityAssessment assess_first_open_story(const StudioTranscriptFixture& fixture,
                                                const StudioQualityRubric& rubric) {
    StudioQualityAssessment assessment{
        .item_id = {},
        .rubric_id = rubric.id,
        .rubric_version = rubric.version,
        .criterion_scores = {},
        .badge = StudioQualityBadge::NeedsReview,
    };
    const auto& stories = fixture.expected.user_stories;
    // Returning here leaves item_id empty and the scores unfilled, and keeps the fallback below
    // from dereferencing begin() of an empty list.
    if (stories.empty()) return assessment;
    // With stories A without questions, then B and C with one each, B is chosen; if none had a
    // question, it would be A.
    auto chosen = std::ranges::find_if(stories, [](const auto& story) { return !story.open_question_ids.empty(); });
    if (chosen == stories.end()) chosen = stories.begin();
    assessment.item_id = chosen->id;
    // Built once and copied into every score, so all criteria cite the same evidence, that of the
    // chosen story.
    const auto evidence = links_of(chosen->evidence_segment_ids);
    for (const auto& criterion : rubric.criteria) {
        assessment.criterion_scores.push_back(
            {criterion.id, score_rubric_criterion(criterion.id),
             fmt::format("{} is grounded but remains badge-only until dry-run checks and human sign-off complete.",
                         chosen->id),
             evidence});
    }
    return assessment;
}

std::expected<std::vector<StudioAdversarialFindingDto>, std::string> build_adversarial_findings(
    const StudioTranscriptFixture& fixture) {
    const auto& seeds = fixture.expected.unsupported_assumption_seeds;
    // Must come before front(), which is undefined on an empty list.
    if (seeds.empty()) return std::unexpected(std::string("studio fixture has no unsupported assumption seed"));
    const auto& seed = seeds.front();
    // Only the first seed is reported. The other three findings are literal text, apart from the
    // build brief's id cited by the last, so their segment and question ids have to be kept in
    // step with the fixture by hand.
    return std::vector<StudioAdversarialFindingDto>{
        {seed.id, "unsupported_assumption", "major", "blocked", seed.expected_finding, seed.evidence_segment_ids},
        {"weak-evidence-d13",
         "weak_evidence",
         "minor",
         "needs_review",
         "beA retention warning remains remembered, not authoritative.",
         {"seg-005"}},
        {"ambiguity-d13",
         "ambiguity",
         "major",
         "gap_open_question",
         "Compensation deadline trigger and counting rule require explicit confirmation.",
         {"OQ-FIXTURE-001", "seg-003", "seg-004"}},
        {"missing-approval-d13",
         "missing_approval",
         "major",
         "human_signoff_required",
         "A deterministic pass is not approval; human sign-off is still required.",
         {fixture.expected.build_brief.id}},
    };
}

// Any failure ends the check with a text and no partial response.
std::expected<StudioAdversarialCheckResp, std::string> adversarial_check_result(
    std::string candidate_id, const StudioTranscriptFixture& fixture) {
    const auto rubric = invest_rubric();
    // The rubric is checked first because the assessment is then judged against it.
    if (auto valid = validate_quality_rubric(rubric); !valid) {
        return std::unexpected(fmt::format("invalid studio quality rubric: {}", valid.error().debug_form()));
    }
    const auto items = build_quality_items(fixture);
    const auto assessment = assess_first_open_story(fixture, rubric);
    // This is also where a fixture without stories ends, since its assessment names no item.
    if (auto valid = validate_quality_assessment(items, rubric, assessment); !valid) {
        return std::unexpected(fmt::format("invalid studio quality assessment: {}", valid.error().debug_form()));
    }
    auto findings = build_adversarial_findings(fixture);
    if (!findings) return std::unexpected(std::move(findings.error()));

    // The three version numbers are joined with dots, so 1, 0, 0 becomes "1.0.0". The sign-off,
    // approval and publish flags are constants here and do not follow from the scores or the
    // findings.
    StudioAdversarialCheckResp resp{
        .candidate_id = std::move(candidate_id),
        .rubric_id = rubric.id,
        .rubric_version = fmt::format("{}.{}.{}", rubric.version.major, rubric.version.minor, rubric.version.patch),
        .rubric_family = std::string(studio_rubric_family_name(rubric.family)),
        .quality_badge = std::string(studio_quality_badge_name(assessment.badge)),
        .badge_effect = "BadgeOnly",
        .criterion_scores = {},
        .findings = std::move(*findings),
        .human_signoff_required = true,
        .auto_approved = false,
        .publish_blocked = true,
        .ui_state = wire::UiStateDto::NeedsReview,
    };
    // The response carries plain segment ids, so each score's links are flattened back into
    // strings in their original order.
    for (const auto& score : assessment.criterion_scores) {
        std::vector<std::string> segments;
        for (const auto& link : score.evidence) segments.push_back(link.segment_id);
        resp.criterion_scores.push_back(
            {score.criterion_id, score.score_percent, score.rationale, std::move(segments)});
    }
    return resp;
}

}  // namespace tavrins::app::studio
