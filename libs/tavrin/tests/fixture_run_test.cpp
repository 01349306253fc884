// The fixture run, the run contract checks and the staged packet.
#include "tavrins/tavrin/fixture_run.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tavrins/tavrin/run_packet.hpp"

namespace tavrins::tavrin {
namespace {

using namespace contracts;
using RunCode = TavrinRuntimeError::Code;

// Shared starting point of the tests below: a record that passes check_tavrin_run, which a test
// then damages in one place.
TavrinRunRecord fixture_record() {
    auto record = run_tavrin_fixture(tavrin_run_fixture(), "run-1", SemanticVersion{1, 0, 0});
    EXPECT_TRUE(record.has_value());
    // EXPECT_TRUE does not stop the function, and ASSERT_TRUE cannot be used in one that returns a
    // value, so value_or avoids reading a missing record after a failure.
    return record.value_or(TavrinRunRecord{});
}

TEST(TavrinFixtureRun, GivesACompletedRecordThatPassesItsChecksEveryTime) {
    const TavrinRunRecord record = fixture_record();
    EXPECT_EQ(tavrin_run_state_name(record.state), "Completed");
    EXPECT_EQ(record.tavrin_id, "tavrin-transcript-to-stories");
    EXPECT_EQ(record.review_packet_refs, std::vector<std::string>{"packet-f03"});
    // Checked twice on the same const record to show that the answer does not depend on an earlier
    // call.
    EXPECT_TRUE(check_tavrin_run(record).has_value());
    EXPECT_TRUE(check_tavrin_run(record).has_value());
}

TEST(TavrinFixtureRun, RefusesAStoryCitingASegmentTheFixtureLacks) {
    TavrinRunFixture fixture = tavrin_run_fixture();
    // seg-002 is known and seg-009 is not, as the fixture ends at seg-005. The search therefore
    // has to go past a good citation in the second story before it fails, and the error must name
    // that story and that segment.
    fixture.stories[1].evidence_segment_ids = {"seg-002", "seg-009"};
    auto record = run_tavrin_fixture(fixture, "run-1", SemanticVersion{1, 0, 0});
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error(), TavrinRunError(UnknownEvidenceSegment{"US-FIXTURE-002", "seg-009"}));
}

// The segments and the plan are fine here, so the refusal comes from the last step, the check of
// the finished record.
TEST(TavrinFixtureRun, WithoutAVersionPinTheRecordIsRefused) {
    auto record = run_tavrin_fixture(tavrin_run_fixture(), "run-1", std::nullopt);
    ASSERT_FALSE(record.has_value());
    // The run error is a variant; get_if gives null if it holds another kind, such as an unknown
    // segment, and the assertion then stops before the pointer is used.
    const auto* error = std::get_if<TavrinRuntimeError>(&record.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, RunCode::InvalidRunRecord);
    EXPECT_EQ(error->record_error.code, TavrinRunRecordError::Code::MissingVersionPin);
}

// `change` damages a good record in place. An empty `error` means the changed record must still
// pass.
struct RecordCase {
    const char* name;
    std::function<void(TavrinRunRecord&)> change;
    std::optional<TavrinRuntimeError> error;
};

// Most rows break one rule. Rows with several faults fix the order of the checks, since one error
// is returned and it has to be the earliest.
TEST(TavrinRunCheck, ReturnsTheFirstFailureInTheStatedOrder) {
    // The explicit reference return type is essential: a plain `auto` return would copy the item,
    // and the changes would be lost. The review section must still be present when this is called.
    auto item = [](TavrinRunRecord& r) -> ChangeItem& { return r.review_section->change_items[0]; };
    // Errors about a change item carry its output name, here the one output of the fixture.
    auto named = [](RunCode code) { return TavrinRuntimeError::named(code, "user_stories"); };
    TavrinRuntimeError blank_binding = TavrinRuntimeError::of(RunCode::InvalidRunRecord);
    // The error names the binding, "matter", whose reference is a single space; blanks count as
    // missing.
    blank_binding.record_error = {TavrinRunRecordError::Code::BlankBindingReference, "matter"};
    const std::vector<RecordCase> cases{
        {"blank binding reference",
         [](TavrinRunRecord& r) {
             r.reference_bindings = {{"matter", " "}};
         },
         blank_binding},
        {"produced output differs in its digest only",
         [](TavrinRunRecord& r) { r.produced_outputs[0].digest = "sha256:other"; },
         TavrinRuntimeError::of(RunCode::ProducedOutputsMismatch)},
        {"no review section", [](TavrinRunRecord& r) { r.review_section.reset(); },
         TavrinRuntimeError::of(RunCode::MissingReviewSection)},
        {"section of another version", [](TavrinRunRecord& r) { r.review_section->tavrin.version.patch = 1; },
         TavrinRuntimeError::of(RunCode::ReviewSectionTavrinMismatch)},
        {"item of an unknown output", [&](TavrinRunRecord& r) { item(r).output_name = "briefs"; },
         TavrinRuntimeError::named(RunCode::UnknownChangeItemOutput, "briefs")},
        {"direct write wins over later faults",
         [&](TavrinRunRecord& r) {
             // Four faults in one item: a direct write, a forbidden mode, no evidence and a blank
             // check. The expected DirectWriteClaimed shows that the direct write is looked at
             // before the other three.
             item(r).direct_write = true;
             item(r).review_mode = 4;
             item(r).evidence.clear();
             item(r).checks = {{" ", false, false}};
         },
         named(RunCode::DirectWriteClaimed)},
        {"forbidden review mode", [&](TavrinRunRecord& r) { item(r).review_mode = 4; },
         named(RunCode::ForbiddenReviewMode)},
        {"strict item without evidence", [&](TavrinRunRecord& r) { item(r).evidence.clear(); },
         named(RunCode::MissingEvidence)},
        {"no evidence and no packet ref",
         [&](TavrinRunRecord& r) {
             // Differs from the row above in the packet reference. Without evidence alone the code
             // is MissingEvidence; with the reference gone as well it is MissingReviewEvidence.
             item(r).evidence.clear();
             item(r).review_packet_ref.reset();
         },
         named(RunCode::MissingReviewEvidence)},
        {"blank item check", [&](TavrinRunRecord& r) { item(r).checks[0].name = ""; }, named(RunCode::BlankItemCheck)},
        {"no packet refs", [](TavrinRunRecord& r) { r.review_packet_refs.clear(); },
         TavrinRuntimeError::of(RunCode::MissingReviewPacketRef)},
        {"a lone before-ref", [](TavrinRunRecord& r) { r.checkpoint_section->checkpoints.pop_back(); },
         TavrinRuntimeError::of(RunCode::MissingAfterCheckpoint)},
        {"post-run marks not allowed", [](TavrinRunRecord& r) { r.checkpoint_section->post_run_marks_allowed = false; },
         TavrinRuntimeError::of(RunCode::PostRunMarkNotAllowed, 2)},
        {"unexpected checkpoint kind",
         [](TavrinRunRecord& r) { r.checkpoint_section->checkpoints[1].checkpoint_kind = 1; },
         TavrinRuntimeError::of(RunCode::UnexpectedCheckpointKind, 1)},
        {"outputs needing no review need no sections",
         [](TavrinRunRecord& r) {
             // Materiality 2 lifts the need for review. Both lists have to change together, or the
             // row would fail as ProducedOutputsMismatch before reaching the sections.
             r.outputs[0].materiality = 2;
             r.produced_outputs[0].materiality = 2;
             r.review_section.reset();
             r.review_packet_refs.clear();
             r.checkpoint_section.reset();
             r.checkpoint_ids.clear();
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh record for each row, so damage from one case does not reach the next.
        TavrinRunRecord record = fixture_record();
        c.change(record);
        auto checked = check_tavrin_run(record);
        if (!c.error) {
            EXPECT_TRUE(checked.has_value()) << c.name;
        } else {
            // ASSERT rather than EXPECT, because error() must not be called on a result that holds
            // a value. It ends the whole test, so later rows do not run.
            ASSERT_FALSE(checked.has_value()) << c.name;
            EXPECT_EQ(checked.error(), *c.error) << c.name;
        }
    }
}

TEST(TavrinRunPacket, TheGoldenDocumentIsSixtyThreeCrLfLinesOfThreeStories) {
    const std::string_view golden = golden_user_stories();
    // The size catches edits inside a line, which the line count cannot see.
    EXPECT_EQ(golden.size(), 2389u);
    EXPECT_EQ(count_document_lines(golden), 63u);
    EXPECT_TRUE(golden.ends_with("}\r\n"));
    for (std::size_t at = golden.find('\n'); at != std::string_view::npos; at = golden.find('\n', at + 1)) {
        // `at - 1` cannot wrap around, as the text begins with "{" and its first LF comes later.
        // The loop proves that no bare LF slipped in.
        ASSERT_EQ(golden[at - 1], '\r') << at;
    }
    // Throws on malformed JSON, which fails the test.
    const auto parsed = nlohmann::json::parse(golden);
    ASSERT_EQ(parsed.at("user_stories").size(), 3u);
    // The third story is the one with two citations, the same pair as in tavrin_run_fixture. A
    // braced list of two strings becomes a JSON array, not an object.
    EXPECT_EQ(parsed.at("user_stories")[2].at("evidence_segment_ids"), nlohmann::json({"seg-003", "seg-004"}));
    EXPECT_EQ(count_document_lines("no line end"), 1u);
    EXPECT_EQ(count_document_lines(""), 0u);
}

// Base and audit reference are checked because they come from the arguments: "checkpoint-7" is
// passed through, and "run-1" from fixture_record turns into "audit-run-1".
TEST(TavrinRunPacket, StagesOneReadyFilePatchOnTheWorkspaceBase) {
    auto packet =
        build_tavrin_run_packet("checkpoint-7", fixture_record(), {"tavrin-transcript-to-stories", {1, 0, 0}});
    ASSERT_TRUE(packet.has_value()) << packet.error().display();
    EXPECT_EQ(packet->id, "packet-f03");
    EXPECT_EQ(packet->status, ReviewPacketStatus::ReadyForReview);
    EXPECT_EQ(packet->base_checkpoint_id, "checkpoint-7");
    EXPECT_EQ(packet->audit_ref, "audit-run-1");
    const auto& patch = std::get<PatchSetProposal>(packet->proposal).patches.at(0);
    EXPECT_EQ(patch.path, "tavrin-runs/idrena/user-stories.json");
    EXPECT_EQ(patch.before_hash, "tavrins-aa06:missing");
    // One hunk holding the whole document, with 63 as its line count.
    EXPECT_EQ(patch.hunks, (std::vector<FileReplacement>{{std::string(golden_user_stories()), 1, 0, 63}}));

    // The same call with the references cleared must give an error and not read the front of an
    // empty list.
    TavrinRunRecord unreferenced = fixture_record();
    unreferenced.review_packet_refs.clear();
    auto refused = build_tavrin_run_packet("checkpoint-7", unreferenced, {"tavrin-transcript-to-stories", {1, 0, 0}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ReviewPacketContractError::Code::PreconditionFailed);
}

}  // namespace
}  // namespace tavrins::tavrin
