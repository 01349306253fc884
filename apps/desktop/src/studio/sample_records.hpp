// The sample transcript's records as they are read from it.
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

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::studio {

// One piece of the transcript. Its id is what the evidence_segment_ids lists of the records below
// point to, so changing an id here means changing each list that names it.
struct StudioTranscriptSegmentDto {
    std::string id;
    // Kept as text: the record neither parses it nor checks its format, so code that needs a time
    // has to convert it first.
    std::string start;
    std::string speaker;
    std::string text;

    friend constexpr auto wire_description(wire::Tag<StudioTranscriptSegmentDto>) {
        using T = StudioTranscriptSegmentDto;
        // The first case is for writing and the second for reading. These four keys are single
        // words, so both cases spell them alike; the difference shows in records with keys such as
        // workflow_area.
        return wire::record<T>("StudioTranscriptSegmentDto", wire::field("id", &T::id), wire::field("start", &T::start),
                               wire::field("speaker", &T::speaker), wire::field("text", &T::text))
            .cases(wire::Case::camel, wire::Case::snake);
    }
    bool operator==(const StudioTranscriptSegmentDto&) const = default;
};

// A story in actor, goal and benefit form, linked by id to its evidence and its open questions.
// The links are plain strings, so a list may be empty or name an id that does not exist without
// the record noticing.
struct StudioUserStoryCandidateDto {
    std::string id;
    std::string title;
    std::string actor;
    std::string goal;
    std::string benefit;
    std::string workflow_area;
    std::string criticality;
    // Text here but a number in StudioFeatureCandidateDto, so the two cannot be compared or copied
    // across without a conversion.
    std::string confidence;
    std::vector<std::string> evidence_segment_ids;
    std::vector<std::string> open_question_ids;

    friend constexpr auto wire_description(wire::Tag<StudioUserStoryCandidateDto>) {
        using T = StudioUserStoryCandidateDto;
        // Keys are given in snake_case and converted on writing: workflow_area is read under that
        // name and written as workflowArea. Text written for the page therefore does not have the
        // keys that this same description reads.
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

// A proposed task with the segments that support it. state and target_surface are free text, so a
// misspelt value is still a valid record.
struct StudioTaskProposalDto {
    std::string id;
    std::string title;
    std::string state;
    std::string target_surface;
    std::vector<std::string> evidence_segment_ids;
    // Starts at false, so a proposal built in code claims no canonical task unless it is set. The
    // record only states this and creates nothing.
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

// A question left open by the transcript, with the answers on offer. Stories and features refer to
// it through their open_question_ids, and StudioBuildBriefAnswerDto through question_id.
struct StudioOpenQuestionDto {
    std::string id;
    std::string question;
    // A list, so one question can hold up several things at once; an empty list means that it
    // names nothing it blocks.
    std::vector<std::string> blocks;
    std::string reason;
    std::string status;
    // The same key appears in StudioBuildBriefAnswerDto, which lets an answer be matched to the
    // brief's field without looking the question up.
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

// A feature with its ratings and the stories it came from. The ratings are stored as given: no
// range is enforced and no total is worked out here.
struct StudioFeatureCandidateDto {
    std::string id;
    std::string title;
    std::vector<std::string> source_story_ids;
    // Ids of StudioUserStoryCandidateDto entries, not copies, so a reader has to look the stories
    // up to show their text.
    std::uint32_t impact = 0;
    std::uint32_t effort = 0;
    std::uint32_t confidence = 0;
    std::uint32_t frequency = 0;
    std::uint32_t risk = 0;
    // Carried as a value of its own and not computed from impact, effort, confidence, frequency
    // and risk, so changing one of those leaves it as it was.
    std::uint32_t priority_hint = 0;
    // Separate from the position in the feature_candidates list; code that wants the features in
    // rank order has to sort by it. A record built in code without a rank has 0.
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

// One answer, tied to its question by id and to the brief by field name. The answer is free text
// and is not checked against the question's answer_options.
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

// Describes the bundle that a build brief is handed over in. Its members are statements about the
// bundle, so setting encrypted to true encrypts nothing by itself.
struct StudioBuildBriefHandoffBundleDto {
    // A string, unlike the numeric schema_version of StudioTranscriptFixture, so the two versions
    // cannot share a comparison.
    std::string schema_version;
    std::string bundle_id;
    std::string audience;
    bool encrypted = false;
    // Starts at false like encrypted, so a bundle built in code has to set it where a review on
    // return is wanted. On the page the key is reviewPacketRequiredOnReturn.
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

// The brief for one chosen candidate, holding its answers and handoff bundle by value. Copying a
// brief copies these too, while the stories and segments stay outside and are named by id.
struct StudioBuildBriefDto {
    std::string id;
    std::string status;
    // A single id, so a brief covers one candidate; source_story_ids may still list several
    // stories.
    std::string selected_candidate_id;
    std::string target_path;
    std::vector<std::string> source_story_ids;
    std::vector<std::string> linked_evidence_segment_ids;
    std::vector<StudioBuildBriefAnswerDto> answered_open_questions;
    // Always present as a member, so a missing bundle cannot be told from a default one by looking
    // at the struct; an empty bundle_id is the nearest sign.
    StudioBuildBriefHandoffBundleDto handoff_bundle;

    friend constexpr auto wire_description(wire::Tag<StudioBuildBriefDto>) {
        using T = StudioBuildBriefDto;
        // The nested answers and bundle have descriptions and cases of their own. A new nested
        // record that goes to the page needs its own cases call as well, with camel first and
        // snake second.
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

// A claim paired with the finding expected for it. It is sample content only, so it has no
// camelCase form for the page.
struct StudioUnsupportedAssumptionSeed {
    std::string id;
    std::string claim;
    std::string expected_finding;
    // May be empty, which the type does not treat as an error.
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

// Gathers what the sample expects from its transcript, in the order of the steps from stories to
// brief. Lists can be empty, but there is exactly one build brief, held by value and not as an
// optional.
struct StudioFixtureExpected {
    std::vector<StudioUserStoryCandidateDto> user_stories;
    std::vector<StudioTaskProposalDto> task_proposals;
    std::vector<StudioOpenQuestionDto> open_questions;
    std::vector<StudioFeatureCandidateDto> feature_candidates;
    StudioBuildBriefDto build_brief;
    std::vector<StudioUnsupportedAssumptionSeed> unsupported_assumption_seeds;

    friend constexpr auto wire_description(wire::Tag<StudioFixtureExpected>) {
        using T = StudioFixtureExpected;
        // Reads the same snake_case names as the records inside it, so one sample uses a single
        // spelling throughout, although the inner records are written in camelCase.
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

// Says where the transcript came from and how it is to be kept. retention_class and egress are
// labels in text; the record applies no policy.
struct StudioFixtureSource {
    std::string artifact_id;
    std::string source_name;
    std::string source_kind;
    // Whole minutes only, and 0 when a value built in code leaves it out, so 0 does not prove an
    // empty recording.
    std::uint32_t duration_minutes = 0;
    std::string retention_class;
    std::string egress;
    // Stored as text and not compared with the transcript segments here, so editing a segment does
    // not change it.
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

// The root of the sample: its source, the transcript and the expected results. The publish
// functions take this whole record, so they read their fixed ids from the same object that earlier
// steps use.
struct StudioTranscriptFixture {
    // Starts at 0, and the record accepts whatever number it is given; a check for a supported
    // version belongs to the code that loads it.
    std::uint32_t schema_version = 0;
    // studio_publish_packet_id uses the part after the first '.', so changing that part also
    // changes the packet id, while changing the text before the dot does not.
    std::string fixture_id;
    // Starts at false, so a fixture built in code does not count as sample data until it is set.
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

}  // namespace tavrins::app::studio
