// The studio's embedded sample, and what its reader and gates make of a
// changed one.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "studio/adversarial.hpp"
#include "studio/candidate.hpp"
#include "studio/fixture.hpp"

namespace tavrins::app::studio {
namespace {

// The embedded text with the first `from` replaced by `to`.
std::string changed(std::string_view from, std::string_view to) {
    // Works on a fresh copy, so one case's edit can't leak into the next. Only the first match
    // changes: `"schema_version": 1,` hits the sample's own version at the top.
    std::string text(embedded_transcript_fixture());
    const auto at = text.find(from);
    // A needle that is no longer in the sample fails the test here. Without this, the unchanged
    // text would be read and a case expected to pass would pass without testing its change.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Pins the sample at two levels: first the raw bytes, with their CRLF line ends, then the record
// counts and a few values that the reader takes from them. Editing the sample means updating the
// numbers here.
TEST(StudioFixture, TheEmbeddedSampleIsStoredByteForByte) {
    const auto text = embedded_transcript_fixture();
    EXPECT_EQ(text.size(), 8958u);
    EXPECT_TRUE(text.starts_with("{\r\n  \"schema_version\": 1,\r\n"));
    EXPECT_TRUE(text.ends_with("\r\n}\r\n"));
    // The first line feed must be the second half of the first CRLF, which fails if the first line
    // ends in a bare LF.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    // The cast matters where `char` is signed: a byte such as 0xC3 would be negative there, and so
    // less than 0x80.
    EXPECT_TRUE(std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

    const auto fixture = load_studio_fixture();
    // Stops the test here on a failed load, because the lines below dereference the result.
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message;
    const auto& expected = fixture->expected;
    EXPECT_EQ(fixture->transcript_segments.size(), 5u);
    EXPECT_EQ(expected.user_stories.size(), 3u);
    EXPECT_EQ(expected.task_proposals.size(), 3u);
    EXPECT_EQ(expected.open_questions.size(), 3u);
    EXPECT_EQ(expected.feature_candidates.size(), 3u);
    EXPECT_EQ(expected.build_brief.answered_open_questions.size(), 1u);
    EXPECT_EQ(expected.build_brief.handoff_bundle.provenance_refs.size(), 5u);
    // An assertion rather than an expectation, since the next check indexes the second seed.
    ASSERT_EQ(expected.unsupported_assumption_seeds.size(), 2u);
    EXPECT_EQ(expected.unsupported_assumption_seeds[1].expected_finding,
              "retention period is ambiguous and needs an open question");
    EXPECT_EQ(fixture->transcript_segments[3].start, "01:31:13");
    EXPECT_EQ(expected.feature_candidates[0].recommended_rank, 1u);
}

// Each change leaves well-formed JSON of the right types, so a refusal has to come from a gate and
// not from the parser. The gates cover the schema version, the sample flag, the retention class,
// the egress and the hash prefix.
TEST(StudioFixture, FiveGatesBlockWhatIsNotLocalSampleData) {
    struct Case {
        std::string from, to;
        bool passes;
    };
    // Retention class and egress are compared exactly, so another case or a trailing space blocks.
    // The hash is only checked for its prefix: the bare `sha256:sample-` passes, while the same
    // text without its last hyphen or in capitals does not.
    const Case cases[] = {
        {R"("schema_version": 1,)", R"("schema_version": 2,)", false},
        {R"("sample_data_only": true)", R"("sample_data_only": false)", false},
        {R"("retention_class": "LocalOnly")", R"("retention_class": "localonly")", false},
        {R"("retention_class": "LocalOnly")", R"("retention_class": "LocalOnly ")", false},
        {R"("egress": "none")", R"("egress": "None")", false},
        {"sha256:sample-idrena-interview-transcript-fixture-v1", "sha256:sample-", true},
        {"sha256:sample-idrena-interview-transcript-fixture-v1", "sha256:sample", false},
        {"sha256:sample-idrena-interview-transcript-fixture-v1", "SHA256:sample-x", false},
        // The bundle's own schema version is a label, not a gate.
        {R"("schema_version": "handoff.v1")", R"("schema_version": "handoff.v9")", true},
    };
    for (const auto& c : cases) {
        const auto read = read_studio_fixture(changed(c.from, c.to));
        if (c.passes) {
            // The message is fetched only when the read failed, because `error()` may not be
            // called on a result that holds a value.
            EXPECT_TRUE(read.has_value()) << c.to << " " << (read ? "" : read.error().message);
        } else {
            ASSERT_FALSE(read.has_value()) << c.to;
            EXPECT_EQ(read.error().code, FixtureError::Code::GateBlocked) << c.to;
        }
    }
}

// Covers faults of form: missing, repeated or mistyped fields and text after the end. Unlike a
// blocked gate, these come back as `Unreadable`, with a message that carries a fixed prefix, the
// fault and a line.
TEST(StudioFixture, AChangedSampleThatDoesNotReadNamesTheFaultAndItsPlace) {
    struct Case {
        std::string from, to;
        std::string fault;  // empty: it still reads
    };
    // The first case removes the comma along with the field, so the JSON stays well formed and
    // only the field is missing. Unknown keys are skipped, even nested ones, but a renamed key
    // still leaves its field missing. The rank has to fit 32 unsigned bits: 4294967295 reads,
    // while 4294967296 and -1 are invalid values. 2.0 and "2" are invalid types instead.
    const Case cases[] = {
        {",\r\n        \"open_question_ids\": []", "", "missing field `open_question_ids`"},
        {R"("open_question_ids": [])", R"("openQuestionIds": [])", "missing field `open_question_ids`"},
        {R"("id": "US-FIXTURE-001",)", R"("id": "US-FIXTURE-001", "title": "x",)", "duplicate field `title`"},
        {R"("status": "handoff_ready",)", R"("status": "handoff_ready", "status": "handoff_ready",)",
         "duplicate field `status`"},
        {R"("speaker": "idrena",)", R"("speaker": "idrena", "note": {"deep": [1, {"x": null}]},)", ""},
        {R"("recommended_rank": 1,)", R"("recommended_rank": 4294967295,)", ""},
        {R"("recommended_rank": 1,)", R"("recommended_rank": 4294967296,)", "invalid value"},
        {R"("recommended_rank": 1,)", R"("recommended_rank": -1,)", "invalid value"},
        {R"("recommended_rank": 1,)", R"("recommended_rank": 2.0,)", "invalid type"},
        {R"("recommended_rank": 1,)", R"("recommended_rank": "2",)", "invalid type"},
        {R"("encrypted": true,)", R"("encrypted": "true",)", "invalid type"},
        {R"("speaker": "idrena",)", R"("speaker": null,)", "invalid type"},
        {R"("blocks": [],)", R"("blocks": "US-FIXTURE-003",)", "invalid type"},
        {"\r\n}\r\n", "\r\n} x\r\n", "end of input"},
    };
    for (const auto& c : cases) {
        const auto read = read_studio_fixture(changed(c.from, c.to));
        if (c.fault.empty()) {
            EXPECT_TRUE(read.has_value()) << c.to << " " << (read ? "" : read.error().message);
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.to;
        EXPECT_EQ(read.error().code, FixtureError::Code::Unreadable);
        EXPECT_TRUE(read.error().message.starts_with("parse studio transcript fixture: ")) << read.error().message;
        EXPECT_NE(read.error().message.find(c.fault), std::string::npos) << read.error().message;
        // Checks only that the message gives a line, not which one, so the cases need no line
        // numbers of their own.
        EXPECT_NE(read.error().message.find(" line "), std::string::npos) << read.error().message;
    }
}

// A record may be written as a JSON array of its values in field order. The test swaps the first
// segment's object for such an array and expects the same segments as from the untouched sample.
TEST(StudioFixture, RecordsReadInTheirArrayFormToo) {
    const std::string object(embedded_transcript_fixture());
    const auto at = object.find(R"({)"
                                "\r\n      \"id\": \"seg-001\"");
    ASSERT_NE(at, std::string::npos);
    // The first closing brace after the start ends the segment only because the segment holds no
    // nested object and no brace in its text.
    const auto end = object.find('}', at);
    const std::string as_array =
        R"(["seg-001", "00:00:13", "idrena", "Ich will auf einen Blick sehen, wann ich ins Gericht muss und welche Fristen wirklich offen sind."])";
    std::string text = object;
    text.replace(at, end - at + 1, as_array);
    const auto read = read_studio_fixture(text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->transcript_segments, load_studio_fixture()->transcript_segments);

    // Starts again from the original, because `at` and `end` are offsets into that text and don't
    // fit the already shortened one.
    text = object;
    text.replace(at, end - at + 1, R"(["seg-001", "00:00:13", "idrena"])");
    EXPECT_NE(read_studio_fixture(text).error().message.find(
                  "invalid length 3, expected struct StudioTranscriptSegmentDto with 4 elements"),
              std::string::npos);
    // One element too many is refused as well, so the array has to hold exactly four.
    text = object;
    text.replace(at, end - at + 1, R"(["seg-001", "00:00:13", "idrena", "t", "extra"])");
    EXPECT_FALSE(read_studio_fixture(text).has_value());
}

// Each of the two prefixes is valid only with its own id, so swapping them gives an unknown id.
// The match is exact: a trailing space, a capital letter or an empty string is not known.
TEST(StudioFixture, OnlyTheTwoCandidateIdsAreKnown) {
    const auto fixture = *load_studio_fixture();
    for (const auto& [id, known] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"studio-candidate:interview-to-user-stories.idrena-sample.v1", true},
             {"studio-build-brief-candidate:BB-FIXTURE-001", true},
             {"studio-candidate:BB-FIXTURE-001", false},
             {"studio-build-brief-candidate:interview-to-user-stories.idrena-sample.v1", false},
             {"studio-candidate:interview-to-user-stories.idrena-sample.v1 ", false},
             {"Studio-build-brief-candidate:BB-FIXTURE-001", false},
             {"", false},
         }) {
        EXPECT_EQ(is_studio_candidate_id(id, fixture), known) << id;
    }
}

// Breaks one link of the build brief at a time and checks whether a draft can still be made from
// it. The last two checks call the gate directly to show which refusal comes first.
TEST(StudioBuildBriefGate, TheBriefMustHoldTogether) {
    const StudioDraftFromBuildBriefReq req{"ws", "BB-FIXTURE-001", "agent_self_serve"};
    struct Case {
        const char* name;
        std::function<void(StudioTranscriptFixture&)> change;
        std::optional<StudioRefusal> refusal;
    };
    // A blank answer is one that is empty after trimming, and the no-break space counts as blank.
    // Ids that the brief names must resolve, and a task id is not accepted as provenance. Two
    // things are allowed: an answer outside the offered options and an empty list of source
    // stories.
    const Case cases[] = {
        {"as built", [](auto&) {}, std::nullopt},
        {"no answer", [](auto& f) { f.expected.build_brief.answered_open_questions.clear(); },
         StudioRefusal::GateBlocked},
        {"a blank answer", [](auto& f) { f.expected.build_brief.answered_open_questions[0].answer = " \u00a0\t"; },
         StudioRefusal::GateBlocked},
        {"an empty field", [](auto& f) { f.expected.build_brief.answered_open_questions[0].build_brief_field = ""; },
         StudioRefusal::GateBlocked},
        {"an unknown question", [](auto& f) { f.expected.build_brief.answered_open_questions[0].question_id = "OQ-9"; },
         StudioRefusal::GateBlocked},
        {"an answer not among the options",
         [](auto& f) { f.expected.build_brief.answered_open_questions[0].answer = "Verfahrensbeginn"; }, std::nullopt},
        {"a task as provenance",
         [](auto& f) { f.expected.build_brief.handoff_bundle.provenance_refs.push_back("TASK-FIXTURE-001"); },
         StudioRefusal::GateBlocked},
        {"an unknown selected candidate", [](auto& f) { f.expected.build_brief.selected_candidate_id = "FC-9"; },
         StudioRefusal::GateBlocked},
        {"an unknown story", [](auto& f) { f.expected.build_brief.source_story_ids.push_back("US-9"); },
         StudioRefusal::GateBlocked},
        {"an unknown segment", [](auto& f) { f.expected.build_brief.linked_evidence_segment_ids = {"seg-9"}; },
         StudioRefusal::GateBlocked},
        {"no stories named", [](auto& f) { f.expected.build_brief.source_story_ids.clear(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Loads the sample anew for each case, since the change is made in place and would
        // otherwise add up over the cases.
        auto fixture = *load_studio_fixture();
        c.change(fixture);
        const auto draft = draft_from_build_brief("ws", fixture, req);
        if (c.refusal) {
            ASSERT_FALSE(draft.has_value()) << c.name;
            EXPECT_EQ(draft.error(), *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(draft.has_value()) << c.name;
        }
    }
    // A wrong brief id is notFound even on a wrong path.
    const auto fixture = *load_studio_fixture();
    // Both the id, with its trailing space, and the path are wrong here. The answer is `NotFound`,
    // so the id is checked before the path.
    EXPECT_EQ(check_build_brief_gate(fixture, {"ws", "BB-FIXTURE-001 ", "x"}).error(), StudioRefusal::NotFound);
    // With the right id, the path alone decides: hyphens in place of the underscores of
    // `agent_self_serve` are enough to block.
    EXPECT_EQ(check_build_brief_gate(fixture, {"ws", "BB-FIXTURE-001", "agent-self-serve"}).error(),
              StudioRefusal::GateBlocked);
}

// The check scores one user story and needs at least one seed. An empty list of either has to come
// back as an error text, while stories without open questions still get an answer.
TEST(StudioAdversarialCheck, AnEmptySampleListIsAnInternalErrorNotAGuess) {
    struct Case {
        const char* name;
        std::function<void(StudioTranscriptFixture&)> change;
        std::string error;  // empty: it answers
    };
    const Case cases[] = {
        {"as built", [](auto&) {}, ""},
        {"no story has an open question: the first is scored",
         [](auto& f) {
             // Leaves the stories in place but without questions, so the choice of story has to
             // fall back to the first one.
             for (auto& story : f.expected.user_stories) story.open_question_ids.clear();
         },
         ""},
        {"no user story", [](auto& f) { f.expected.user_stories.clear(); },
         R"(invalid studio quality assessment: UnknownItem { item_id: "" })"},
        {"no seed", [](auto& f) { f.expected.unsupported_assumption_seeds.clear(); },
         "studio fixture has no unsupported assumption seed"},
    };
    for (const auto& c : cases) {
        auto fixture = *load_studio_fixture();
        c.change(fixture);
        const auto result = adversarial_check_result("id", fixture);
        // Folds both outcomes into one string: an answer becomes the empty string, which is what
        // the cases without an error expect.
        EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.name;
    }
    // The table above shows only that an answer comes back. These lines show which story was
    // scored: US-FIXTURE-001 when no story has a question, and US-FIXTURE-002 in the untouched
    // sample, where it is the first that has one.
    auto fixture = *load_studio_fixture();
    for (auto& story : fixture.expected.user_stories) story.open_question_ids.clear();
    EXPECT_EQ(assess_first_open_story(fixture, invest_rubric()).item_id, "US-FIXTURE-001");
    EXPECT_EQ(assess_first_open_story(*load_studio_fixture(), invest_rubric()).item_id, "US-FIXTURE-002");
}

}  // namespace
}  // namespace tavrins::app::studio
