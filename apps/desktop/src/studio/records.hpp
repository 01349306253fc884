// The studio's records: the sample transcript's records as they are read
// from it, the candidate the page is shown, and the studio commands'
// requests and results.
//
// The eight records that are both sample content and interface content are
// read from the sample under their snake_case field names and written to the
// page in camelCase; the sample's own wrappers (root, source, expected block,
// assumption seeds) are only ever read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/records.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::studio {

struct StudioTranscriptSegmentDto {
    std::string id;
    std::string start;
    std::string speaker;
    std::string text;

    friend constexpr auto wire_description(wire::Tag<StudioTranscriptSegmentDto>) {
        using T = StudioTranscriptSegmentDto;
        return wire::record<T>("StudioTranscriptSegmentDto", wire::field("id", &T::id), wire::field("start", &T::start),
                               wire::field("speaker", &T::speaker), wire::field("text", &T::text))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioTranscriptSegmentDto&) const = default;
};

struct StudioUserStoryCandidateDto {
    std::string id;
    std::string title;
    std::string actor;
    std::string goal;
    std::string benefit;
    std::string workflow_area;
    std::string criticality;
    std::string confidence;
    std::vector<std::string> evidence_segment_ids;
    std::vector<std::string> open_question_ids;

    friend constexpr auto wire_description(wire::Tag<StudioUserStoryCandidateDto>) {
        using T = StudioUserStoryCandidateDto;
        return wire::record<T>("StudioUserStoryCandidateDto", wire::field("id", &T::id),
                               wire::field("title", &T::title), wire::field("actor", &T::actor),
                               wire::field("goal", &T::goal), wire::field("benefit", &T::benefit),
                               wire::field("workflow_area", &T::workflow_area),
                               wire::field("criticality", &T::criticality), wire::field("confidence", &T::confidence),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids),
                               wire::field("open_question_ids", &T::open_question_ids))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioUserStoryCandidateDto&) const = default;
};

struct StudioTaskProposalDto {
    std::string id;
    std::string title;
    std::string state;
    std::string target_surface;
    std::vector<std::string> evidence_segment_ids;
    bool creates_canonical_task = false;

    friend constexpr auto wire_description(wire::Tag<StudioTaskProposalDto>) {
        using T = StudioTaskProposalDto;
        return wire::record<T>("StudioTaskProposalDto", wire::field("id", &T::id), wire::field("title", &T::title),
                               wire::field("state", &T::state), wire::field("target_surface", &T::target_surface),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids),
                               wire::field("creates_canonical_task", &T::creates_canonical_task))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioTaskProposalDto&) const = default;
};

struct StudioOpenQuestionDto {
    std::string id;
    std::string question;
    std::vector<std::string> blocks;
    std::string reason;
    std::string status;
    std::string build_brief_field;
    std::vector<std::string> answer_options;
    std::vector<std::string> evidence_segment_ids;

    friend constexpr auto wire_description(wire::Tag<StudioOpenQuestionDto>) {
        using T = StudioOpenQuestionDto;
        return wire::record<T>("StudioOpenQuestionDto", wire::field("id", &T::id),
                               wire::field("question", &T::question), wire::field("blocks", &T::blocks),
                               wire::field("reason", &T::reason), wire::field("status", &T::status),
                               wire::field("build_brief_field", &T::build_brief_field),
                               wire::field("answer_options", &T::answer_options),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioOpenQuestionDto&) const = default;
};

struct StudioFeatureCandidateDto {
    std::string id;
    std::string title;
    std::vector<std::string> source_story_ids;
    std::uint32_t impact = 0;
    std::uint32_t effort = 0;
    std::uint32_t confidence = 0;
    std::uint32_t frequency = 0;
    std::uint32_t risk = 0;
    std::uint32_t priority_hint = 0;
    std::uint32_t recommended_rank = 0;
    std::string why;
    std::vector<std::string> evidence_segment_ids;
    std::vector<std::string> open_question_ids;

    friend constexpr auto wire_description(wire::Tag<StudioFeatureCandidateDto>) {
        using T = StudioFeatureCandidateDto;
        return wire::record<T>("StudioFeatureCandidateDto", wire::field("id", &T::id), wire::field("title", &T::title),
                               wire::field("source_story_ids", &T::source_story_ids), wire::field("impact", &T::impact),
                               wire::field("effort", &T::effort), wire::field("confidence", &T::confidence),
                               wire::field("frequency", &T::frequency), wire::field("risk", &T::risk),
                               wire::field("priority_hint", &T::priority_hint),
                               wire::field("recommended_rank", &T::recommended_rank), wire::field("why", &T::why),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids),
                               wire::field("open_question_ids", &T::open_question_ids))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioFeatureCandidateDto&) const = default;
};

struct StudioBuildBriefAnswerDto {
    std::string question_id;
    std::string build_brief_field;
    std::string answer;

    friend constexpr auto wire_description(wire::Tag<StudioBuildBriefAnswerDto>) {
        using T = StudioBuildBriefAnswerDto;
        return wire::record<T>("StudioBuildBriefAnswerDto", wire::field("question_id", &T::question_id),
                               wire::field("build_brief_field", &T::build_brief_field),
                               wire::field("answer", &T::answer))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioBuildBriefAnswerDto&) const = default;
};

struct StudioBuildBriefHandoffBundleDto {
    std::string schema_version;
    std::string bundle_id;
    std::string audience;
    bool encrypted = false;
    bool review_packet_required_on_return = false;
    std::vector<std::string> provenance_refs;

    friend constexpr auto wire_description(wire::Tag<StudioBuildBriefHandoffBundleDto>) {
        using T = StudioBuildBriefHandoffBundleDto;
        return wire::record<T>("StudioBuildBriefHandoffBundleDto", wire::field("schema_version", &T::schema_version),
                               wire::field("bundle_id", &T::bundle_id), wire::field("audience", &T::audience),
                               wire::field("encrypted", &T::encrypted),
                               wire::field("review_packet_required_on_return", &T::review_packet_required_on_return),
                               wire::field("provenance_refs", &T::provenance_refs))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioBuildBriefHandoffBundleDto&) const = default;
};

struct StudioBuildBriefDto {
    std::string id;
    std::string status;
    std::string selected_candidate_id;
    std::string target_path;
    std::vector<std::string> source_story_ids;
    std::vector<std::string> linked_evidence_segment_ids;
    std::vector<StudioBuildBriefAnswerDto> answered_open_questions;
    StudioBuildBriefHandoffBundleDto handoff_bundle;

    friend constexpr auto wire_description(wire::Tag<StudioBuildBriefDto>) {
        using T = StudioBuildBriefDto;
        return wire::record<T>("StudioBuildBriefDto", wire::field("id", &T::id), wire::field("status", &T::status),
                               wire::field("selected_candidate_id", &T::selected_candidate_id),
                               wire::field("target_path", &T::target_path),
                               wire::field("source_story_ids", &T::source_story_ids),
                               wire::field("linked_evidence_segment_ids", &T::linked_evidence_segment_ids),
                               wire::field("answered_open_questions", &T::answered_open_questions),
                               wire::field("handoff_bundle", &T::handoff_bundle))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioBuildBriefDto&) const = default;
};

struct StudioUnsupportedAssumptionSeed {
    std::string id;
    std::string claim;
    std::string expected_finding;
    std::vector<std::string> evidence_segment_ids;

    friend constexpr auto wire_description(wire::Tag<StudioUnsupportedAssumptionSeed>) {
        using T = StudioUnsupportedAssumptionSeed;
        return wire::record<T>("StudioUnsupportedAssumptionSeed", wire::field("id", &T::id),
                               wire::field("claim", &T::claim), wire::field("expected_finding", &T::expected_finding),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids))
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const StudioUnsupportedAssumptionSeed&) const = default;
};

struct StudioFixtureExpected {
    std::vector<StudioUserStoryCandidateDto> user_stories;
    std::vector<StudioTaskProposalDto> task_proposals;
    std::vector<StudioOpenQuestionDto> open_questions;
    std::vector<StudioFeatureCandidateDto> feature_candidates;
    StudioBuildBriefDto build_brief;
    std::vector<StudioUnsupportedAssumptionSeed> unsupported_assumption_seeds;

    friend constexpr auto wire_description(wire::Tag<StudioFixtureExpected>) {
        using T = StudioFixtureExpected;
        return wire::record<T>("StudioFixtureExpected", wire::field("user_stories", &T::user_stories),
                               wire::field("task_proposals", &T::task_proposals),
                               wire::field("open_questions", &T::open_questions),
                               wire::field("feature_candidates", &T::feature_candidates),
                               wire::field("build_brief", &T::build_brief),
                               wire::field("unsupported_assumption_seeds", &T::unsupported_assumption_seeds))
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const StudioFixtureExpected&) const = default;
};

struct StudioFixtureSource {
    std::string artifact_id;
    std::string source_name;
    std::string source_kind;
    std::uint32_t duration_minutes = 0;
    std::string retention_class;
    std::string egress;
    std::string content_hash;

    friend constexpr auto wire_description(wire::Tag<StudioFixtureSource>) {
        using T = StudioFixtureSource;
        return wire::record<T>("StudioFixtureSource", wire::field("artifact_id", &T::artifact_id),
                               wire::field("source_name", &T::source_name), wire::field("source_kind", &T::source_kind),
                               wire::field("duration_minutes", &T::duration_minutes),
                               wire::field("retention_class", &T::retention_class), wire::field("egress", &T::egress),
                               wire::field("content_hash", &T::content_hash))
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const StudioFixtureSource&) const = default;
};

struct StudioTranscriptFixture {
    std::uint32_t schema_version = 0;
    std::string fixture_id;
    bool sample_data_only = false;
    StudioFixtureSource source;
    std::vector<StudioTranscriptSegmentDto> transcript_segments;
    StudioFixtureExpected expected;

    friend constexpr auto wire_description(wire::Tag<StudioTranscriptFixture>) {
        using T = StudioTranscriptFixture;
        return wire::record<T>("StudioTranscriptFixture", wire::field("schema_version", &T::schema_version),
                               wire::field("fixture_id", &T::fixture_id),
                               wire::field("sample_data_only", &T::sample_data_only), wire::field("source", &T::source),
                               wire::field("transcript_segments", &T::transcript_segments),
                               wire::field("expected", &T::expected))
            .cases(wire::Case::snake, wire::Case::snake);
    }
    bool operator==(const StudioTranscriptFixture&) const = default;
};

struct StudioUnsupportedAssumptionFindingDto {
    std::string id;
    std::string claim;
    std::string finding;
    std::vector<std::string> evidence_segment_ids;

    friend constexpr auto wire_description(wire::Tag<StudioUnsupportedAssumptionFindingDto>) {
        using T = StudioUnsupportedAssumptionFindingDto;
        return wire::record<T>("StudioUnsupportedAssumptionFindingDto", wire::field("id", &T::id),
                               wire::field("claim", &T::claim), wire::field("finding", &T::finding),
                               wire::field("evidence_segment_ids", &T::evidence_segment_ids));
    }
    bool operator==(const StudioUnsupportedAssumptionFindingDto&) const = default;
};

struct StudioTranscriptCandidateDto {
    std::string workspace_id;
    std::string candidate_id;
    std::string fixture_id;
    std::string source_artifact_id;
    std::string source_name;
    std::string source_kind;
    std::uint32_t duration_minutes = 0;
    std::string content_hash;
    std::string retention_class;
    std::string egress;
    std::string mutation_policy;
    std::string scoped_grant;
    bool review_packet_required_on_accept = false;
    std::vector<StudioTranscriptSegmentDto> transcript_segments;
    std::vector<StudioUserStoryCandidateDto> user_stories;
    std::vector<StudioTaskProposalDto> task_proposals;
    std::vector<StudioOpenQuestionDto> open_questions;
    std::vector<StudioFeatureCandidateDto> feature_candidates;
    StudioBuildBriefDto build_brief;
    std::vector<StudioUnsupportedAssumptionFindingDto> unsupported_assumption_findings;
    std::vector<std::string> provenance_refs;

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

struct StudioPacketPolicyDto {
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

struct StudioCheckDto {
    std::string id;
    std::string label;
    std::string status;
    std::string detail;
    std::vector<std::string> evidence_refs;

    friend constexpr auto wire_description(wire::Tag<StudioCheckDto>) {
        using T = StudioCheckDto;
        return wire::record<T>("StudioCheckDto", wire::field("id", &T::id), wire::field("label", &T::label),
                               wire::field("status", &T::status), wire::field("detail", &T::detail),
                               wire::field("evidence_refs", &T::evidence_refs));
    }
    bool operator==(const StudioCheckDto&) const = default;
};

struct StudioCriterionScoreDto {
    std::string criterion_id;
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

struct StudioBuildBriefDraftDto {
    std::string workspace_id;
    std::string candidate_id;
    std::string build_brief_id;
    std::string selected_feature_candidate_id;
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
    bool dry_run_required = false;
    bool adversarial_check_required = false;
    bool human_signoff_required = false;
    bool review_packet_required_on_accept = false;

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

struct StudioCreateFromTranscriptReq {
    std::string workspace_id;
    std::optional<std::string> transcript_artifact_id;

    friend constexpr auto wire_description(wire::Tag<StudioCreateFromTranscriptReq>) {
        using T = StudioCreateFromTranscriptReq;
        return wire::record<T>("StudioCreateFromTranscriptReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("transcript_artifact_id", &T::transcript_artifact_id).defaulted());
    }
    bool operator==(const StudioCreateFromTranscriptReq&) const = default;
};

struct StudioDraftFromBuildBriefReq {
    std::string workspace_id;
    std::string build_brief_id;
    std::string authoring_path;

    friend constexpr auto wire_description(wire::Tag<StudioDraftFromBuildBriefReq>) {
        using T = StudioDraftFromBuildBriefReq;
        return wire::record<T>("StudioDraftFromBuildBriefReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("build_brief_id", &T::build_brief_id),
                               wire::field("authoring_path", &T::authoring_path));
    }
    bool operator==(const StudioDraftFromBuildBriefReq&) const = default;
};

struct StudioDryRunReq {
    std::string workspace_id;
    std::string candidate_id;

    friend constexpr auto wire_description(wire::Tag<StudioDryRunReq>) {
        using T = StudioDryRunReq;
        return wire::record<T>("StudioDryRunReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("candidate_id", &T::candidate_id));
    }
    bool operator==(const StudioDryRunReq&) const = default;
};

struct StudioAdversarialCheckReq {
    std::string workspace_id;
    std::string candidate_id;

    friend constexpr auto wire_description(wire::Tag<StudioAdversarialCheckReq>) {
        using T = StudioAdversarialCheckReq;
        return wire::record<T>("StudioAdversarialCheckReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("candidate_id", &T::candidate_id));
    }
    bool operator==(const StudioAdversarialCheckReq&) const = default;
};

struct StudioPublishToPersonalRegistryReq {
    std::string workspace_id;
    std::string candidate_id;
    std::optional<std::string> dry_run_id;
    std::optional<std::string> adversarial_check_id;
    std::optional<std::string> human_signoff_id;
    std::optional<std::string> capability_grant_id;
    std::string changelog;

    friend constexpr auto wire_description(wire::Tag<StudioPublishToPersonalRegistryReq>) {
        using T = StudioPublishToPersonalRegistryReq;
        return wire::record<T>("StudioPublishToPersonalRegistryReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("candidate_id", &T::candidate_id),
                               wire::field("dry_run_id", &T::dry_run_id).defaulted(),
                               wire::field("adversarial_check_id", &T::adversarial_check_id).defaulted(),
                               wire::field("human_signoff_id", &T::human_signoff_id).defaulted(),
                               wire::field("capability_grant_id", &T::capability_grant_id).defaulted(),
                               wire::field("changelog", &T::changelog));
    }
    bool operator==(const StudioPublishToPersonalRegistryReq&) const = default;
};

struct StudioCreateFromTranscriptResp {
    StudioTranscriptCandidateDto candidate;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioCreateFromTranscriptResp>) {
        using T = StudioCreateFromTranscriptResp;
        return wire::record<T>("StudioCreateFromTranscriptResp", wire::field("candidate", &T::candidate),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioCreateFromTranscriptResp&) const = default;
};

struct StudioDraftFromBuildBriefResp {
    StudioBuildBriefDraftDto draft;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioDraftFromBuildBriefResp>) {
        using T = StudioDraftFromBuildBriefResp;
        return wire::record<T>("StudioDraftFromBuildBriefResp", wire::field("draft", &T::draft),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioDraftFromBuildBriefResp&) const = default;
};

struct StudioDryRunResp {
    std::string candidate_id;
    std::string run_id;
    std::string mode;
    StudioPacketPolicyDto packet_policy;
    std::vector<StudioCheckDto> checks;
    std::string mutation_summary;
    bool publish_blocked = false;
    std::optional<std::string> guard_ref;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioDryRunResp>) {
        using T = StudioDryRunResp;
        return wire::record<T>("StudioDryRunResp", wire::field("candidate_id", &T::candidate_id),
                               wire::field("run_id", &T::run_id), wire::field("mode", &T::mode),
                               wire::field("packet_policy", &T::packet_policy), wire::field("checks", &T::checks),
                               wire::field("mutation_summary", &T::mutation_summary),
                               wire::field("publish_blocked", &T::publish_blocked),
                               wire::field("guard_ref", &T::guard_ref), wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioDryRunResp&) const = default;
};

struct StudioAdversarialCheckResp {
    std::string candidate_id;
    std::string rubric_id;
    std::string rubric_version;
    std::string rubric_family;
    std::string quality_badge;
    std::string badge_effect;
    std::vector<StudioCriterionScoreDto> criterion_scores;
    std::vector<StudioAdversarialFindingDto> findings;
    bool human_signoff_required = false;
    bool auto_approved = false;
    bool publish_blocked = false;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioAdversarialCheckResp>) {
        using T = StudioAdversarialCheckResp;
        return wire::record<T>(
            "StudioAdversarialCheckResp", wire::field("candidate_id", &T::candidate_id),
            wire::field("rubric_id", &T::rubric_id), wire::field("rubric_version", &T::rubric_version),
            wire::field("rubric_family", &T::rubric_family), wire::field("quality_badge", &T::quality_badge),
            wire::field("badge_effect", &T::badge_effect), wire::field("criterion_scores", &T::criterion_scores),
            wire::field("findings", &T::findings), wire::field("human_signoff_required", &T::human_signoff_required),
            wire::field("auto_approved", &T::auto_approved), wire::field("publish_blocked", &T::publish_blocked),
            wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const StudioAdversarialCheckResp&) const = default;
};

struct StudioPublishToPersonalRegistryResp {
    std::string candidate_id;
    app::tavrin::TavrinVersionRefDto tavrin;
    std::string registry_scope;
    std::string owner;
    std::string changelog;
    std::string rollback_ref;
    std::string review_packet_id;
    std::string publish_state;
    bool publish_enabled = false;
    std::vector<StudioCheckDto> checks;
    wire::UiStateDto ui_state = wire::UiStateDto::NeedsReview;

    friend constexpr auto wire_description(wire::Tag<StudioPublishToPersonalRegistryResp>) {
        using T = StudioPublishToPersonalRegistryResp;
        return wire::record<T>(
            "StudioPublishToPersonalRegistryResp", wire::field("candidate_id", &T::candidate_id),
            wire::field("tavrin", &T::tavrin), wire::field("registry_scope", &T::registry_scope),
            wire::field("owner", &T::owner), wire::field("changelog", &T::changelog),
            wire::field("rollback_ref", &T::rollback_ref), wire::field("review_packet_id", &T::review_packet_id),
            wire::field("publish_state", &T::publish_state), wire::field("publish_enabled", &T::publish_enabled),
            wire::field("checks", &T::checks), wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::studio
