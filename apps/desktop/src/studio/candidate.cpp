/*
 * Turns a transcript fixture into the two proposals the studio shows: the transcript candidate,
 * and a draft made from its build brief. The candidate is a plain reshaping that consumes its
 * fixture. The draft first passes a gate, which checks that the request names this brief and that
 * the brief's references resolve within the fixture. Both results carry a policy of proposing only
 * and require a review packet on acceptance.
 */
#include "studio/candidate.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "studio/fixture.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::studio {
namespace {

using IdSet = std::unordered_set<std::string_view>;

// The set holds views into the records' own strings, so the records must outlive it and stay
// unchanged. Duplicate ids collapse into one entry.
template <class Records>
IdSet ids_of(const Records& records) {
    IdSet out;
    for (const auto& record : records) out.insert(record.id);
    return out;
}

// An empty list passes, so a brief that names no stories or no evidence is not stopped by this
// test.
bool all_in(const std::vector<std::string>& ids, const IdSet& known) {
    return std::ranges::all_of(ids, [&](const std::string& id) { return known.contains(id); });
}

// An answer needs text, a question known to the fixture and the brief field it fills; one bad
// answer spoils the whole list. An empty list counts as valid here, which is why the gate tests
// for it separately.
bool has_invalid_brief_answer(const std::vector<StudioBuildBriefAnswerDto>& answers, const IdSet& questions) {
    return std::ranges::any_of(answers, [&](const StudioBuildBriefAnswerDto& answer) {
        return platform::is_blank(answer.answer) || !questions.contains(answer.question_id) ||
               platform::is_blank(answer.build_brief_field);
    });
}

// A reference may name either a segment or a story, so it is unknown only when both sets lack it.
bool has_unknown_provenance_ref(const std::vector<std::string>& refs, const IdSet& segments, const IdSet& stories) {
    return std::ranges::any_of(
        refs, [&](const std::string& ref) { return !segments.contains(ref) && !stories.contains(ref); });
}

}  // namespace

// Takes the fixture by value because its strings and lists are moved into the result. A caller
// that still needs the fixture must pass a copy.
StudioTranscriptCandidateDto build_transcript_candidate(std::string workspace_id, StudioTranscriptFixture fixture) {
    auto& expected = fixture.expected;
    std::vector<StudioUnsupportedAssumptionFindingDto> findings;
    findings.reserve(expected.unsupported_assumption_seeds.size());
    // The seeds are emptied as they are converted, so nothing after this loop may read their text.
    for (auto& seed : expected.unsupported_assumption_seeds) {
        findings.push_back({std::move(seed.id), std::move(seed.claim), std::move(seed.expected_finding),
                            std::move(seed.evidence_segment_ids)});
    }
    // This has to be a copy: the whole brief, this list included, is moved into the result before
    // provenance_refs is set.
    auto provenance_refs = expected.build_brief.handoff_bundle.provenance_refs;
    // Worked out before the result below empties the source and the story, question and brief
    // records.
    auto candidate_id = transcript_candidate_id(fixture);
    auto& source = fixture.source;
    return {
        .workspace_id = std::move(workspace_id),
        .candidate_id = std::move(candidate_id),
        .fixture_id = std::move(fixture.fixture_id),
        .source_artifact_id = std::move(source.artifact_id),
        .source_name = std::move(source.source_name),
        .source_kind = std::move(source.source_kind),
        .duration_minutes = source.duration_minutes,
        .content_hash = std::move(source.content_hash),
        .retention_class = std::move(source.retention_class),
        .egress = std::move(source.egress),
        .mutation_policy = "proposal_only_no_canonical_write",
        .scoped_grant = "none",
        .review_packet_required_on_accept = true,
        .transcript_segments = std::move(fixture.transcript_segments),
        .user_stories = std::move(expected.user_stories),
        .task_proposals = std::move(expected.task_proposals),
        .open_questions = std::move(expected.open_questions),
        .feature_candidates = std::move(expected.feature_candidates),
        .build_brief = std::move(expected.build_brief),
        .unsupported_assumption_findings = std::move(findings),
        .provenance_refs = std::move(provenance_refs),
    };
}

// Checks run from the request inwards, and the first failure decides the answer. A wrong brief id
// is NotFound, while everything after it is GateBlocked, so the caller can tell a missing brief
// from one that is not ready.
std::expected<void, StudioRefusal> check_build_brief_gate(const StudioTranscriptFixture& fixture,
                                                          const StudioDraftFromBuildBriefReq& req) {
    const auto& expected = fixture.expected;
    const auto& brief = expected.build_brief;
    if (req.build_brief_id != brief.id) return std::unexpected(StudioRefusal::NotFound);
    const auto blocked = std::unexpected(StudioRefusal::GateBlocked);
    // Only this one authoring path is let through. The empty list is refused here because the
    // answer check further down finds nothing wrong with it.
    if (req.authoring_path != "agent_self_serve" || brief.answered_open_questions.empty()) return blocked;

    // These sets view strings inside the fixture, which the caller keeps alive for the length of
    // the call.
    const IdSet stories = ids_of(expected.user_stories);
    const IdSet segments = ids_of(fixture.transcript_segments);
    const IdSet questions = ids_of(expected.open_questions);
    const IdSet features = ids_of(expected.feature_candidates);
    if (!features.contains(brief.selected_candidate_id)) return blocked;
    if (!all_in(brief.source_story_ids, stories)) return blocked;
    if (!all_in(brief.linked_evidence_segment_ids, segments)) return blocked;
    if (has_invalid_brief_answer(brief.answered_open_questions, questions)) return blocked;
    // With segments {"s1"} and stories {"u1"}, the references "s1" and "u1" pass, while "q1"
    // blocks the gate even if it is a known question.
    if (has_unknown_provenance_ref(brief.handoff_bundle.provenance_refs, segments, stories)) return blocked;
    return {};
}

// Reads the fixture without changing it, so the brief's lists are copied into the draft.
std::expected<StudioBuildBriefDraftDto, StudioRefusal> draft_from_build_brief(std::string workspace_id,
                                                                              const StudioTranscriptFixture& fixture,
                                                                              const StudioDraftFromBuildBriefReq& req) {
    // The gate's refusal is passed on unchanged, and nothing is built before it passes.
    if (auto gate = check_build_brief_gate(fixture, req); !gate) return std::unexpected(gate.error());
    const auto& brief = fixture.expected.build_brief;
    const auto& features = fixture.expected.feature_candidates;
    // Should two features share the id, the first in the list supplies the title and goal.
    const auto selected = std::ranges::find(features, brief.selected_candidate_id, &StudioFeatureCandidateDto::id);
    // The gate has already found this id among the features, so this branch only guards the
    // dereferences below.
    if (selected == features.end()) return std::unexpected(StudioRefusal::GateBlocked);

    // Only the question ids go into the draft, in the order of the brief's answers; the answer
    // texts stay in the brief.
    std::vector<std::string> answered;
    for (const auto& answer : brief.answered_open_questions) answered.push_back(answer.question_id);
    // The title, goal and id lists come from the brief and its feature, while the steps, labels
    // and output names are the same for every draft. The dry run, adversarial check and sign-off
    // are only marked as required here; none of them is run.
    return StudioBuildBriefDraftDto{
        .workspace_id = std::move(workspace_id),
        .candidate_id = build_brief_candidate_id(fixture),
        .build_brief_id = brief.id,
        .selected_feature_candidate_id = selected->id,
        .title = fmt::format("Agent draft: {}", selected->title),
        .goal = selected->why,
        .authoring_path = req.authoring_path,
        .owner = "local-device",
        .draft_version = "0.1.0",
        .mutation_policy = "proposal_only_no_canonical_write",
        .source_story_ids = brief.source_story_ids,
        .evidence_segment_ids = brief.linked_evidence_segment_ids,
        .answered_question_ids = std::move(answered),
        .input_names = {"build_brief", "source_stories", "linked_evidence", "answered_open_questions"},
        .step_titles = {"Load bounded Build Brief", "Draft tavrin steps from selected feature",
                        "Run dry-run and adversarial checks", "Stage publish Review packet after human sign-off"},
        .capability_labels = {"local Studio authoring", "dry-run only before publish",
                              "personal registry staging after approval"},
        .output_names = {"draft_tavrin_candidate", "review_packet_ready_publish_request"},
        .dry_run_required = true,
        .adversarial_check_required = true,
        .human_signoff_required = true,
        .review_packet_required_on_accept = true,
    };
}

}  // namespace tavrins::app::studio
