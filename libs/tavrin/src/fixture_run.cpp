/*
 * Builds the record of one completed run from fixed values, with no file read and no clock, so
 * equal arguments give equal records. The control path is run_tavrin_fixture: it checks the cited
 * segments, puts the fixed plan through the dry-run gate, fills the record and has
 * check_tavrin_run judge it, and the first failure ends the run. The stories passed in decide
 * whether the run goes ahead, but their content does not enter the record. Output name, digest,
 * check name and packet reference are shared constants, so the record and its review section
 * agree.
 */
#include "tavrins/tavrin/fixture_run.hpp"

#include <algorithm>

#include "tavrins/tavrin/registry.hpp"

namespace tavrins::tavrin {

namespace {

using namespace contracts;

// Has to equal the output name in published_tavrin; a change item naming another output is refused
// as UnknownChangeItemOutput.
constexpr std::string_view kUserStories = "user_stories";
// A fixed text, not computed from the golden document, so editing that document leaves it as it
// is.
constexpr std::string_view kUserStoriesDigest = "sha256:sample-idrena-user-stories-v1";
constexpr std::string_view kGroundingCheck = "adversarial story grounding";
constexpr std::string_view kPacketRef = "packet-f03";

// Fills both the declared and the produced outputs of the record. The two lists are compared,
// digest included, so building them from one place keeps ProducedOutputsMismatch away. The 0 is
// the materiality that makes a review section necessary.
std::vector<RunOutput> declared_outputs() { return {{std::string(kUserStories), std::string(kUserStoriesDigest), 0}}; }

// `tavrin` must be the reference of the definition that ran: a section with patch 1 instead of 0
// fails as ReviewSectionTavrinMismatch.
ReviewSection review_section(const TavrinVersionRef& tavrin, const std::string& run_id) {
    ChangeItem item{
        .output_name = std::string(kUserStories),
        .digest = std::string(kUserStoriesDigest),
        .evidence = {{"C-F03", "Idrena transcript segments", transcript_fixture_input().digest}},
        .checks = {{std::string(kGroundingCheck), true, true}},
        .review_packet_ref = std::string(kPacketRef),
        .direct_write = false,
        .materiality = 0,
        .review_mode = 7,
    };
    return {tavrin, run_id, {std::move(item)}};
}

// One checkpoint before the run and one after it, in that order; without the second the check
// reports MissingAfterCheckpoint. The trailing 2 of both entries is the checkpoint kind, which is
// accepted because the final `true` allows post-run marks.
CheckpointSection checkpoint_section(const TavrinVersionRef& tavrin, const std::string& run_id) {
    return {tavrin,
            run_id,
            {{"checkpoint-f03-pre", "audit-f03-pre", 0, true, true, 2},
             {"checkpoint-f03-run", "audit-f03-run", 1, true, true, 2}},
            true};
}

}  // namespace

// The citations match those in the golden document. seg-005 is cited by no story, which is fine,
// since the check goes from story to segment and not back.
TavrinRunFixture tavrin_run_fixture() {
    return {
        {"seg-001", "seg-002", "seg-003", "seg-004", "seg-005"},
        {{"US-FIXTURE-001", {"seg-001"}}, {"US-FIXTURE-002", {"seg-002"}}, {"US-FIXTURE-003", {"seg-003", "seg-004"}}}};
}

// Walks stories and their citations in order and reports the first unknown segment with its story.
// A story without citations passes, and so does a fixture without stories.
std::expected<void, UnknownEvidenceSegment> check_fixture_story_segments(const TavrinRunFixture& fixture) {
    for (const auto& story : fixture.stories) {
        for (const auto& segment : story.evidence_segment_ids) {
            if (std::ranges::find(fixture.segment_ids, segment) == fixture.segment_ids.end()) {
                return std::unexpected(UnknownEvidenceSegment{story.story_id, segment});
            }
        }
    }
    return {};
}

// The grant repeats the label and numbers of the required capability, because a grant with another
// label or scope does not count. `apply_approved` matters once `may_apply_review_packet` is true,
// so here it changes nothing.
TavrinRunPlan fixture_run_plan() {
    const TavrinCapability read_transcript{"Read the selected local transcript", 1, 1, 0};
    return {
        .workspace_id = "workspace-f03",
        .thread_id = "thread-f03",
        .device_id = "device-f03",
        .plan_revision = 1,
        .inputs = {transcript_fixture_input()},
        .required_capabilities = {read_transcript},
        .capability_grants = {{read_transcript.label, 1, 1, 1, 0}},
        .tavrin = tavrin_version_ref_of(published_tavrin()),
        .may_emit_review_packet = true,
        .may_apply_review_packet = false,
        .apply_approved = true,
        .mode = 3,
    };
}

std::expected<TavrinRunRecord, TavrinRunError> run_tavrin_fixture(const TavrinRunFixture& fixture,
                                                                  const std::string& run_id,
                                                                  const std::optional<SemanticVersion>& version) {
    // Comes before the gate and the record, so an ungrounded story is reported even if a later
    // check would fail too.
    if (auto grounded = check_fixture_story_segments(fixture); !grounded) return std::unexpected(grounded.error());
    // The run always uses the built-in definition, whatever the caller looked up.
    const TavrinDefinition definition = published_tavrin();
    const TavrinVersionRef tavrin = tavrin_version_ref_of(definition);
    if (auto runnable = classify_tavrin_dry_run(fixture_run_plan()); !runnable) {
        return std::unexpected(runnable.error());
    }
    // `version_pin` is taken from the caller as given; an empty one is caught by check_tavrin_run
    // below, not here.
    TavrinRunRecord record{
        .run_id = run_id,
        .tavrin_id = definition.id,
        .version_pin = version,
        .state = TavrinRunState::Completed,
        .inputs = {transcript_fixture_input()},
        .outputs = declared_outputs(),
        .produced_outputs = declared_outputs(),
        .reference_bindings = {},
        .extractors = {{"deterministic", "fixture-extractor", "1"}},
        .signoffs = {{"adversarial check and human signoff recorded", 12, true}},
        .checks = {{std::string(kGroundingCheck), true, true}},
        .checkpoint_ids = {"checkpoint-f03-run"},
        .audit_refs = {"audit-f03-run"},
        .review_packet_refs = {std::string(kPacketRef)},
        .review_section = review_section(tavrin, run_id),
        .checkpoint_section = checkpoint_section(tavrin, run_id),
    };
    if (auto checked = check_tavrin_run(record); !checked) return std::unexpected(checked.error());
    return record;
}

}  // namespace tavrins::tavrin
