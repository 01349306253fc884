// The matter metadata candidate through the dispatcher: the wire forms of
// its answer, what its request reader accepts and refuses, and that it
// leaves nothing behind.
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace tavrins::testing {
namespace {

// One path and one hint that together fill all four fields, so the answer has no gaps. The path
// gives three of them. The hint gives the last, and its only other slash lies inside the reference
// 12 O 345/21, which is why the source segment is just 21.pdf.
constexpr std::string_view kFullRequest =
    R"({"sourcePaths":["Team Nord/0815-Mietsache Hof/Klage.pdf"],"filenameHints":["scan/Klage 12 O 345/21.pdf"],)"
    R"("importBatchId":"batch-7","stageReviewPacket":true})";

// Compared as text, so key order, field order and compact spacing all count. The ids build on each
// other: batch-7 gains -import-metadata-candidate, and that whole id gains -review-packet. A value
// can be a part of its segmentText: 0815 and Mietsache Hof both cite the folder 0815-Mietsache
// Hof.
constexpr std::string_view kFullAnswer =
    R"({"candidate":{"candidateId":"batch-7-import-metadata-candidate","fields":[)"
    R"({"field":"sachbearbeiter","value":"Team Nord","confidence":"high","editable":true,"source":)"
    R"({"kind":"pathSegment","sourcePath":"Team Nord/0815-Mietsache Hof/Klage.pdf","segmentText":"Team Nord"}},)"
    R"({"field":"aktennummer","value":"0815","confidence":"high","editable":true,"source":)"
    R"({"kind":"pathSegment","sourcePath":"Team Nord/0815-Mietsache Hof/Klage.pdf","segmentText":"0815-Mietsache Hof"}},)"
    R"({"field":"aktenkurzbezeichnung","value":"Mietsache Hof","confidence":"high","editable":true,"source":)"
    R"({"kind":"pathSegment","sourcePath":"Team Nord/0815-Mietsache Hof/Klage.pdf","segmentText":"0815-Mietsache Hof"}},)"
    R"({"field":"geschaeftszeichen","value":"12 O 345/21","confidence":"medium","editable":true,"source":)"
    R"({"kind":"filename","sourcePath":"scan/Klage 12 O 345/21.pdf","segmentText":"21.pdf"}}],)"
    R"("gaps":[],"proposalOnly":true,"canonicalWriteAttempted":false,"reviewPacketRequired":true},)"
    R"("stagedReviewPacket":{"candidateId":"batch-7-import-metadata-candidate",)"
    R"("stagedPacketId":"batch-7-import-metadata-candidate-review-packet","proposalOnly":true,)"
    R"("canonicalWriteAttempted":false,"applyRequired":true},"uiState":"needsReview"})";

// The answer when nothing is given: a gap for the path shape, whose field is null, then one gap
// for each of the four fields. Other expected answers below are cut from this text.
constexpr std::string_view kEmptyAnswer =
    R"({"candidate":{"candidateId":"import-metadata-candidate","fields":[],"gaps":[)"
    R"({"field":null,"kind":"missingPathShape",)"
    R"("message":"no recognizable [Sachbearbeiter]/[Aktennummer]-[Aktenkurzbezeichnung] path shape",)"
    R"("editable":true,"source":null},)"
    R"({"field":"sachbearbeiter","kind":"missingField","message":"missing candidate field: Sachbearbeiter","editable":true,"source":null},)"
    R"({"field":"aktennummer","kind":"missingField","message":"missing candidate field: Aktennummer","editable":true,"source":null},)"
    R"({"field":"aktenkurzbezeichnung","kind":"missingField","message":"missing candidate field: Aktenkurzbezeichnung","editable":true,"source":null},)"
    R"({"field":"geschaeftszeichen","kind":"missingField","message":"missing candidate field: Geschaeftszeichen","editable":true,"source":null}],)"
    R"("proposalOnly":true,"canonicalWriteAttempted":false,"reviewPacketRequired":true},)"
    R"("stagedReviewPacket":null,"uiState":"needsReview"})";

class MatterMetadataCandidate : public WorkspaceFixture {
protected:
    // The request is pasted in as raw JSON, which lets a test send an object, an array or a bare
    // 7. The doubled braces are fmt's escape for single ones.
    Outcome candidate(std::string_view req) {
        return call("matter_metadata_candidate", fmt::format(R"({{"req":{}}})", req));
    }
};

// The request asks for staging and the answer describes a staged packet, yet neither the packet
// list, the rows nor the events may show a trace of it.
TEST_F(MatterMetadataCandidate, ProposesAndStagesNothing) {
    const auto first = candidate(kFullRequest);
    ASSERT_TRUE(first.resolved) << first.json();
    EXPECT_EQ(first.json(), kFullAnswer);
    // The same request must give the same bytes again, so no id may depend on a counter or the
    // time.
    EXPECT_EQ(candidate(kFullRequest).json(), first.json());

    const auto packets = call("review_packet_list", R"({"req":{}})");
    ASSERT_TRUE(packets.resolved) << packets.json();
    EXPECT_EQ(packets.json(), R"({"packets":[],"uiState":"success"})");
    EXPECT_EQ(row_count(), 0);
    EXPECT_TRUE(events().empty());
}

// The texts are held as bare pointers, so they must be literals or strings that live until the
// tests have run.
struct AnswerCase {
    const char* req;
    const char* answer;  // a resolved answer starts with {"candidate", a rejection's reader text with none of them
    bool resolved;
};

class MatterMetadataRequests : public MatterMetadataCandidate, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MatterMetadataRequests, AnswerAsRead) {
    const auto& c = GetParam();
    const auto out = candidate(c.req);
    ASSERT_TRUE(out.dispatched);
    EXPECT_EQ(out.resolved, c.resolved) << out.json();
    const std::string answer = c.answer;
    // A leading brace marks a whole JSON answer, resolved or not: the forbidden rejections are
    // compared here too.
    if (answer.starts_with("{")) {
        EXPECT_EQ(out.json(), answer);
    } else {
        // The reader's refusal travels as one JSON string, so it is encoded before comparing; the
        // quotes around "yes" would otherwise lack their backslashes.
        EXPECT_EQ(out.json(), wire::to_compact_json(wire::Value(fmt::format(
                                  "invalid args `req` for command `matter_metadata_candidate`: {}", answer))));
    }
}

// Changes the first occurrence only. The searched text must be there: find would otherwise give
// npos, and replace throws out_of_range for it.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

// Must stand above the strings made from it, since objects at this level are initialised from top
// to bottom.
const std::string kEmpty(kEmptyAnswer);
const std::string kBatchB =
    replaced(kEmpty, R"("candidateId":"import-metadata-candidate")", R"("candidateId":"b-import-metadata-candidate")");
// An empty candidate id stays empty, and so does the stage's prefix.
const std::string kEmptyIdStaged =
    replaced(replaced(kEmpty, R"("candidateId":"import-metadata-candidate")", R"("candidateId":"")"),
             R"("stagedReviewPacket":null)",
             R"("stagedReviewPacket":{"candidateId":"","stagedPacketId":"-review-packet","proposalOnly":true,)"
             R"("canonicalWriteAttempted":false,"applyRequired":true})");

// The array form goes by position: candidate id, batch id, paths, hints, stage flag. So "b" in
// second place gives b-import-metadata-candidate, and a sixth element is refused even when null.
// The unknown key workspaceId is ignored, whatever its type. A list differs from the ids and the
// flag: it may be left out but not be null.
INSTANTIATE_TEST_SUITE_P(
    Table, MatterMetadataRequests,
    ::testing::Values(
        // Every key may be left out, of an object and of an array; null counts as absent.
        AnswerCase{"{}", kEmpty.c_str(), true}, AnswerCase{"[]", kEmpty.c_str(), true},
        AnswerCase{R"({"stageReviewPacket":null,"candidateId":null,"workspaceId":7})", kEmpty.c_str(), true},
        AnswerCase{R"([null,"b",[],[],false])", kBatchB.c_str(), true},
        AnswerCase{R"({"candidateId":"","stageReviewPacket":true})", kEmptyIdStaged.c_str(), true},
        // An unsafe text anywhere, even after a path that qualified, refuses the whole request.
        AnswerCase{R"({"sourcePaths":["Team Nord/0815-Miete"],"filenameHints":["../Klage 12 O 345/21.pdf"]})",
                   R"({"kind":"forbidden"})", false},
        AnswerCase{R"({"sourcePaths":["Team Nord/0815-Miete","a\u0000b"]})", R"({"kind":"forbidden"})", false},
        // The reader refuses before the body runs.
        AnswerCase{R"({"sourcePaths":null})", "invalid type: null, expected a sequence", false},
        AnswerCase{R"({"filenameHints":["a",3]})", "invalid type: integer `3`, expected a string", false},
        AnswerCase{R"({"stageReviewPacket":"yes"})", "invalid type: string \"yes\", expected a boolean", false},
        AnswerCase{R"([null,null,[],[],false,null])", "invalid length 6, expected fewer elements in array", false},
        AnswerCase{"7", "invalid type: integer `7`, expected struct MatterMetadataCandidateReq", false}));

}  // namespace
}  // namespace tavrins::testing
