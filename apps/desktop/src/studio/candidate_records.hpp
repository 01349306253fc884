// The candidate the page is shown, and what the studio's steps say of it:
// its checks, scores, findings and the draft made from its build brief.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/sample_records.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::app::studio {

// One claim that the sample does not support. The candidate's findings are made from the fixture's
// assumption seeds, the same seeds the dry run counts under "unsupported-claims", so a change to
// the seeds shows in both places.
struct StudioUnsupportedAssumptionFindingDto {
    std::string id;
    std::string claim;
    std::string finding;
    // Ids of transcript segments rather than their text, so a reader has to resolve them against
    // the transcript_segments of the same candidate.
    std::vector<std::string> evidence_segment_ids;

    // A hidden friend: ordinary lookup does not see it, and a call finds it through the type
    // inside wire::Tag. It pairs each wire name with a member pointer. The names are string
    // literals, so renaming a member leaves the wire name alone, and a new member stays out of the
    // description until it gets a field entry here.
    friend constexpr auto wire_description(wire::Tag<StudioUnsupportedAssumptionFindingDto>) {
        using T = StudioUnsupportedAssumptionFindingDto;
        return wire::record<T>("StudioUnsupportedAssumptionFindingDto", wire::field("id", &T::id),
                               wire::field("claim", &T::claim), wire::field("finding", &T::finding),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids));
    }
    // Compares each member in declaration order, and lists by size and element order, so the same
    // evidence ids in another order make two findings unequal. A new member joins the comparison
    // by itself, unlike the wire description.
    bool operator==(const StudioUnsupportedAssumptionFindingDto&) const = default;
};

// The whole answer to the transcript step, holding its own values with no reference back to the
// sample. It is filled from a fixture that is moved in, and the workspace id comes from the loaded
// workspace row rather than from the request text.
struct StudioTranscriptCandidateDto {
    std::string workspace_id;
    std::string candidate_id;
    std::string fixture_id;
    std::string source_artifact_id;
    std::string source_name;
    std::string source_kind;
    std::uint32_t duration_minutes = 0;
    // Taken from a sample that has passed passes_sample_gates, so it begins with "sha256:sample-".
    // By the same gate retention_class is "LocalOnly" and egress is "none".
    std::string content_hash;
    std::string retention_class;
    std::string egress;
    std::string mutation_policy;
    std::string scoped_grant;
    // Starts false like the other flags in these records, so code that builds a candidate has to
    // set it explicitly to ask for a review packet.
    bool review_packet_required_on_accept = false;
    std::vector<StudioTranscriptSegmentDto> transcript_segments;
    std::vector<StudioUserStoryCandidateDto> user_stories;
    std::vector<StudioTaskProposalDto> task_proposals;
    std::vector<StudioOpenQuestionDto> open_questions;
    std::vector<StudioFeatureCandidateDto> feature_candidates;
    StudioBuildBriefDto build_brief;
    std::vector<StudioUnsupportedAssumptionFindingDto> unsupported_assumption_findings;
    // A copy of the refs inside build_brief, kept at the top level as well. Code that changes one
    // list has to change the other, or the candidate disagrees with its own brief.
    std::vector<std::string> provenance_refs;

    // Has 21 entries for the 21 members. The findings are named as one field here, and their inner
    // names come from the description in their own type.
    friend constexpr auto wire_description(wire::Tag<StudioTranscriptCandidateDto>) {
        using T = StudioTranscriptCandidateDto;
        return wire::record<T>(
            "StudioTranscriptCandidateDto", wire::field("workspace_id", &T::workspace_id),
            wire::field("candidate_id", &T::candidate_id), wire::field("fixture_id", &T::fixture_id),
            wire::field("source_artifact_id", &T::source_artifact_id), wire::field("source_name", &T::source_name),
            wire::field("source_kind", &T::source_kind), wire::field("duration_minutes", &T::duration_minutes),
            wire::field("content_hash", &T::content_hash), wire::field("retention_class", &T::retention_class),
            wire::field("egress", &T::egress), wire::field("mutation_policy", &T::mutation_policy),
            wire::field("scoped_grant", &T::scoped_grant),
            wire::field("review_packet_required_on_accept", &T::review_packet_required_on_accept),
            wire::field("transcript_segments", &T::transcript_segments), wire::field("user_stories", &T::user_stories),
            wire::field("task_proposals", &T::task_proposals), wire::field("open_questions", &T::open_questions),
            wire::field("feature_candidates", &T::feature_candidates), wire::field("build_brief", &T::build_brief),
            wire::field("unsupported_assumption_findings", &T::unsupported_assumption_findings),
            wire::field("provenance_refs", &T::provenance_refs));
    }
    bool operator==(const StudioTranscriptCandidateDto&) const = default;
};

// The two rights a run has over review packets, kept apart because a dry run may propose a packet
// but not apply one: dry_run_result answers with emit true and apply false.
struct StudioPacketPolicyDto {
    // Both rights default to false, so a policy that nobody filled in grants nothing.
    bool may_emit_review_packet = false;
    bool may_apply_review_packet = false;

    friend constexpr auto wire_description(wire::Tag<StudioPacketPolicyDto>) {
        using T = StudioPacketPolicyDto;
        return wire::record<T>("StudioPacketPolicyDto",
                               wire::field("may_emit_review_packet", &T::may_emit_review_packet),
                               wire::field("may_apply_review_packet", &T::may_apply_review_packet));
    }
    bool operator==(const StudioPacketPolicyDto&) const = default;
};

// One check row, shared by the dry run and the publish gates. Both fill it by position with four
// strings in a row, so reordering id, label, status and detail would still compile and would put
// the texts in the wrong columns.
struct StudioCheckDto {
    std::string id;
    std::string label;
    // Free text here, not an enum. The rows built by the dry run use "passed" and "blocked", the
    // publish gates only "passed", and a misspelt status would not be caught by the compiler.
    std::string status;
    std::string detail;
    // Mixed kinds of reference: segment ids, seed ids, a fixture id, a guard name or a run id,
    // depending on the row. Code that resolves them has to look at the row's id first.
    std::vector<std::string> evidence_refs;

    friend constexpr auto wire_description(wire::Tag<StudioCheckDto>) {
        using T = StudioCheckDto;
        return wire::record<T>("StudioCheckDto", wire::field("id", &T::id), wire::field("label", &T::label),
                               wire::field("status", &T::status), wire::field("detail", &T::detail),
                               wire::field("evidence_refs", &T::evidence_refs));
    }
    bool operator==(const StudioCheckDto&) const = default;
};

// One criterion's score with the reason for it and the segments it rests on. The criterion is
// named by id only, so its wording has to come from elsewhere.
struct StudioCriterionScoreDto {
    std::string criterion_id;
    // A whole number of percent, so a fraction has to be rounded before it is stored.
    std::uint8_t score_percent = 0;
    std::string rationale;
    std::vector<std::string> evidence_segment_ids;

    friend constexpr auto wire_description(wire::Tag<StudioCriterionScoreDto>) {
        using T = StudioCriterionScoreDto;
        return wire::record<T>("StudioCriterionScoreDto", wire::field("criterion_id", &T::criterion_id),
                               wire::field("score_percent", &T::score_percent), wire::field("rationale", &T::rationale),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids));
    }
    bool operator==(const StudioCriterionScoreDto&) const = default;
};

// Carries severity and status as separate texts, so how serious a finding is and where it stands
// can change independently.
struct StudioAdversarialFindingDto {
    std::string id;
    std::string category;
    std::string severity;
    std::string status;
    std::string detail;
    std::vector<std::string> evidence_refs;

    friend constexpr auto wire_description(wire::Tag<StudioAdversarialFindingDto>) {
        using T = StudioAdversarialFindingDto;
        return wire::record<T>("StudioAdversarialFindingDto", wire::field("id", &T::id),
                               wire::field("category", &T::category), wire::field("severity", &T::severity),
                               wire::field("status", &T::status), wire::field("detail", &T::detail),
                               wire::field("evidence_refs", &T::evidence_refs));
    }
    bool operator==(const StudioAdversarialFindingDto&) const = default;
};

// The draft returned once the build brief has passed its gate; a refused brief yields a
// StudioRefusal and no partly filled draft. It names its stories, segments and questions by id and
// holds inputs, steps, capabilities and outputs as plain texts.
struct StudioBuildBriefDraftDto {
    std::string workspace_id;
    std::string candidate_id;
    std::string build_brief_id;
    std::string selected_feature_candidate_id;
    // Follows the feature candidate named by selected_feature_candidate_id, so the two have to be
    // set together.
    std::string title;
    std::string goal;
    std::string authoring_path;
    std::string owner;
    std::string draft_version;
    std::string mutation_policy;
    std::vector<std::string> source_story_ids;
    std::vector<std::string> evidence_segment_ids;
    std::vector<std::string> answered_question_ids;
    std::vector<std::string> input_names;
    std::vector<std::string> step_titles;
    std::vector<std::string> capability_labels;
    std::vector<std::string> output_names;
    // The publish step does not read these flags. validate_studio_publish_req demands the dry-run,
    // adversarial-check and sign-off ids whatever a draft says, so clearing a flag does not relax
    // publishing.
    bool dry_run_required = false;
    bool adversarial_check_required = false;
    bool human_signoff_required = false;
    bool review_packet_required_on_accept = false;

    // Has 21 entries for the 21 members, the four flags last. The flags are as easy to leave out
    // as any text, since a missing entry still compiles.
    friend constexpr auto wire_description(wire::Tag<StudioBuildBriefDraftDto>) {
        using T = StudioBuildBriefDraftDto;
        return wire::record<T>(
            "StudioBuildBriefDraftDto", wire::field("workspace_id", &T::workspace_id),
            wire::field("candidate_id", &T::candidate_id), wire::field("build_brief_id", &T::build_brief_id),
            wire::field("selected_feature_candidate_id", &T::selected_feature_candidate_id),
            wire::field("title", &T::title), wire::field("goal", &T::goal),
            wire::field("authoring_path", &T::authoring_path), wire::field("owner", &T::owner),
            wire::field("draft_version", &T::draft_version), wire::field("mutation_policy", &T::mutation_policy),
            wire::field("source_story_ids", &T::source_story_ids),
            wire::field("evidence_segment_ids", &T::evidence_segment_ids),
            wire::field("answered_question_ids", &T::answered_question_ids),
            wire::field("input_names", &T::input_names), wire::field("step_titles", &T::step_titles),
            wire::field("capability_labels", &T::capability_labels), wire::field("output_names", &T::output_names),
            wire::field("dry_run_required", &T::dry_run_required),
            wire::field("adversarial_check_required", &T::adversarial_check_required),
            wire::field("human_signoff_required", &T::human_signoff_required),
            wire::field("review_packet_required_on_accept", &T::review_packet_required_on_accept));
    }
    bool operator==(const StudioBuildBriefDraftDto&) const = default;
};

}  // namespace tavrins::app::studio
