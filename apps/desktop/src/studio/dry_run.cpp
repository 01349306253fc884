/*
 * Builds the run plan that the dry-run command puts to the run check, and the answer given once
 * that check has behaved as expected. Nothing is executed here: the rows have fixed statuses, and
 * only their counts and evidence come from the sample. The run id also depends on the sample
 * alone, which lets the publish step derive it again and compare.
 */
#include "studio/dry_run.hpp"

#include <fmt/format.h>

namespace tavrins::app::studio {
namespace {

constexpr std::uint8_t kDryRunMode = 3;
// Used both as evidence in the write-access row and as guard_ref in the answer, so the two name
// the same guard.
constexpr std::string_view kApplyGuard = "DryRunCannotApplyReviewPacket";

}  // namespace

contracts::TavrinRunPlan build_dry_run_request(const std::string& workspace_id, const StudioTranscriptFixture& fixture,
                                               bool may_emit_review_packet, bool apply_requested) {
    contracts::TavrinRunPlan plan;
    plan.workspace_id = workspace_id;
    plan.thread_id = "thread-studio-dry-run";
    plan.device_id = "desktop-local";
    // The input is the transcript's content hash, not its text, so the plan stays small and
    // carries no interview content.
    plan.inputs = {{"transcript", fixture.source.content_hash}};
    // Version 0.1.0 under a studio-candidate id, distinct from the 1.0.0 tavrin that the publish
    // command looks up.
    plan.tavrin = contracts::TavrinVersionRef{"studio-candidate-transcript-to-stories", {0, 1, 0, {}, {}}};
    plan.may_emit_review_packet = may_emit_review_packet;
    // The plan's "may apply" is the request to apply; its approval stays off.
    plan.may_apply_review_packet = apply_requested;
    // Stays false even when apply is requested. That pairing, apply true with approval false, is
    // what the probe in studio_dry_run expects to see refused as ApplyWithoutApproval.
    plan.apply_approved = false;
    plan.mode = kDryRunMode;
    return plan;
}

std::vector<StudioCheckDto> studio_dry_run_checks(const StudioTranscriptFixture& fixture) {
    const auto& expected = fixture.expected;
    // Joins the stories' segment ids in story order and keeps duplicates: stories citing s1, s2
    // and then s2 give s1, s2, s2. The list can therefore be longer than the number of distinct
    // segments.
    std::vector<std::string> story_evidence;
    for (const auto& story : expected.user_stories) {
        story_evidence.insert(story_evidence.end(), story.evidence_segment_ids.begin(),
                              story.evidence_segment_ids.end());
    }
    std::vector<std::string> seed_ids;
    for (const auto& seed : expected.unsupported_assumption_seeds) seed_ids.push_back(seed.id);
    return {
        {"evidence-coverage", "Evidence coverage", "passed",
         fmt::format("{} stories and {} feature candidates have transcript evidence.", expected.user_stories.size(),
                     expected.feature_candidates.size()),
         std::move(story_evidence)},
        {"schema-validity",
         "Schema validity",
         "passed",
         "Fixture schema, local-only retention, and provenance links validated.",
         {fixture.fixture_id}},
        {"unsupported-claims", "Unsupported claims", "blocked",
         fmt::format("{} unsupported assumption seed(s) remain review findings.",
                     expected.unsupported_assumption_seeds.size()),
         std::move(seed_ids)},
        {"write-access",
         "Write access",
         "blocked",
         "Dry run uses packet_policy.may_apply_review_packet=false; Apply remains unreachable.",
         {std::string(kApplyGuard)}},
    };
}

// Has no counter or time in it, so repeated runs on the same sample give the same id. Changing the
// format changes what validate_studio_publish_req accepts.
std::string studio_dry_run_id(const StudioTranscriptFixture& fixture) {
    return fmt::format("studio-dry-run:{}", fixture.fixture_id);
}

// Call it only after the plan has been accepted and the probe refused, since it reports success
// without looking at either. Its packet policy repeats the accepted plan's emit true and apply
// false and has to follow any change there.
StudioDryRunResp dry_run_result(std::string candidate_id, const StudioTranscriptFixture& fixture) {
    return {
        .candidate_id = std::move(candidate_id),
        .run_id = studio_dry_run_id(fixture),
        .mode = "DryRun",
        .packet_policy = {.may_emit_review_packet = true, .may_apply_review_packet = false},
        .checks = studio_dry_run_checks(fixture),
        .mutation_summary = "sandbox_only_no_task_context_registry_or_canonical_write",
        .publish_blocked = true,
        .guard_ref = std::string(kApplyGuard),
        .ui_state = wire::UiStateDto::NeedsReview,
    };
}

}  // namespace tavrins::app::studio
