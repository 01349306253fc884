/*
 * Feeds Claude Code stream text to the parser and checks the events, end state and closeout that
 * come out. Most tests go through parse(), which hands over the whole text at once and finishes.
 * The test of long lines splits its text over two feeds, and the test of dropped lines passes
 * pieces to a RunOutput and lets run_child_to_outcome end the run. A stream that cannot be read
 * yields a ClaudeCodeError, which failed_outcome turns into the events and closeout of a failed
 * run.
 */
#include "tavrins/adapters/stream.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "given_child.hpp"
#include "tavrins/adapters/offline_replay.hpp"

namespace tavrins::adapters {
namespace {

const RunId run{"claude-run-1"};

// An error from the feed is returned at once and the stream is not finished; otherwise
// finish_stream gives the outcome or its own error. A test sees both in the same form.
std::expected<RunOutcome, ClaudeCodeError> parse(std::string_view text) {
    ClaudeStreamParser parser(run);
    if (auto fed = parser.feed_stream_text(text); !fed) return std::unexpected(fed.error());
    return parser.finish_stream();
}

// The outcome must have at least one event and must outlive the returned reference.
const RunEvent& last_event(const RunOutcome& o) { return o.events.back(); }
// std::get throws when the event is of another kind, so a wrong last event fails the test instead
// of comparing some other text.
std::string failed_text(const RunEvent& e) { return std::get<RunEventKind::Failed>(e.kind.value).text; }

TEST(Stream, ReplayTranscriptGivesFourEventsAndTheCloseout) {
    auto outcome = parse(offline_replay_transcript());
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->events.size(), 4u);
    EXPECT_EQ(std::get<RunEventKind::Token>(outcome->events[0].kind.value).text, "I'll inspect the file first.");
    const auto& tool = std::get<RunEventKind::ToolCall>(outcome->events[1].kind.value);
    EXPECT_EQ(tool.name, "Read");
    EXPECT_EQ(tool.detail, "tu_01");
    EXPECT_EQ(std::get<RunEventKind::Token>(outcome->events[2].kind.value).text,
              "Done; the change is staged in the sandbox.");
    EXPECT_TRUE(std::holds_alternative<RunEventKind::Complete>(outcome->events[3].kind.value));
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(outcome->events[i].sequence, i);
    EXPECT_EQ(outcome->state, HarnessRunState::Completed);
    EXPECT_EQ(outcome->closeout->summary, "Added the missing guard clause.");
    EXPECT_EQ(outcome->closeout->result_text, "Added the missing guard clause.");
    EXPECT_EQ(outcome->closeout->num_turns, 3u);
    EXPECT_EQ(outcome->closeout->duration_ms, 4200u);
    // Cost is kept in millionths of a dollar: 12340 stands for 0.01234 dollars.
    EXPECT_EQ(outcome->closeout->cost_micro_usd, 12340u);
}

TEST(Stream, ResultLinesDecideTheEndState) {
    struct Case {
        std::string line;
        HarnessRunState state;
        std::optional<std::string> failed;  // the last event's text, when it is a failure
        std::string summary;
    };
    // Success alone completes a run. A missing subtype fails it, is_error overrules a success, and
    // subtypes are matched by case, so "Success" is unknown. "interrupted" and "aborted" both give
    // Interrupted. A result of blanks counts as none: the event falls back to its standard text
    // and the summary to one that names the subtype.
    const std::vector<Case> cases = {
        {R"({"type":"result","subtype":"interrupted","result":"Claude Code run interrupted","num_turns":0,"duration_ms":0})",
         HarnessRunState::Interrupted, "Claude Code run interrupted", "Claude Code run interrupted"},
        {R"({"type":"result"})", HarnessRunState::Failed, "Claude Code run failed", "Claude Code run ended with error"},
        {R"({"type":"result","subtype":"success","is_error":true,"result":"Not logged in"})", HarnessRunState::Failed,
         "Not logged in", "Not logged in"},
        {R"({"type":"result","subtype":"Success"})", HarnessRunState::Failed,
         "Unknown Claude Code result subtype: Success", "Claude Code run ended with Success"},
        {R"({"type":"result","subtype":"aborted","result":"  "})", HarnessRunState::Interrupted,
         "Claude Code run interrupted", "Claude Code run ended with aborted"},
        {R"({"type":"result","subtype":"success","result":"ok"})", HarnessRunState::Completed, std::nullopt, "ok"},
    };
    for (const auto& c : cases) {
        auto outcome = parse(c.line);  // no final line feed: still parsed
        ASSERT_TRUE(outcome) << c.line;
        EXPECT_EQ(outcome->state, c.state) << c.line;
        // Interrupted runs also end in a Failed event, so their text is checked here too; only the
        // completed row has none.
        if (c.failed) {
            EXPECT_EQ(failed_text(last_event(*outcome)), *c.failed) << c.line;
        }
        EXPECT_EQ(outcome->closeout->summary, c.summary) << c.line;
    }
}

TEST(Stream, CostToolCallsAndControlLines) {
    // The number is pasted in as raw JSON, so a case can also pass a quoted string. The cost is
    // returned by value, as the outcome it is read from is gone when the call ends.
    const auto cost = [](std::string_view number) {
        return parse(std::string(R"({"type":"result","subtype":"success","total_cost_usd":)") + std::string(number) +
                     "}")
            ->closeout->cost_micro_usd;
    };
    // 0.0000025 dollars are 2.5 millionths and round up to 3. A negative cost becomes 0, one too
    // large for 64 bits becomes the largest value, and a string gives no cost.
    EXPECT_EQ(cost("0.0000025"), 3u);
    EXPECT_EQ(cost("-0.5"), 0u);
    EXPECT_EQ(cost("1e30"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cost("\"1\""), std::nullopt);

    // Six events come of this: two tool calls, the empty text, the approval request, its answer
    // and the result. The image block, the array, the numeric type and the blank line give none
    // and do not fail the run. The first line ends in CR LF, the others in a bare line feed.
    auto outcome = parse(
        "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"input\":{}},{\"type\":\"tool_use\","
        "\"name\":\"Bash\"},"
        "{\"type\":\"image\"},{\"type\":\"text\",\"text\":\"\"}]}}\r\n"
        "{\"type\":\"control_request\",\"request\":{\"tool_name\":\"Edit\"}}\n"
        "{\"type\":\"control_response\",\"response\":{\"approved\":\"yes\"}}\n"
        "[1,2]\n{\"type\":7}\n\n"
        "{\"type\":\"result\",\"subtype\":\"success\"}\n");
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->events.size(), 6u);
    EXPECT_EQ(std::get<RunEventKind::ToolCall>(outcome->events[0].kind.value).name, "unknown");
    // An empty input still shows as its JSON text; only a call with no input at all gets the
    // stand-by words "tool call".
    EXPECT_EQ(std::get<RunEventKind::ToolCall>(outcome->events[0].kind.value).detail, "{}");
    EXPECT_EQ(std::get<RunEventKind::ToolCall>(outcome->events[1].kind.value).detail, "tool call");
    EXPECT_EQ(std::get<RunEventKind::Token>(outcome->events[2].kind.value).text, "");
    EXPECT_EQ(std::get<RunEventKind::WaitingForApproval>(outcome->events[3].kind.value).text,
              "Claude Code requested approval for Edit");
    // The answer is the string "yes", not the boolean true, and so reads as a denial.
    EXPECT_EQ(std::get<RunEventKind::Token>(outcome->events[4].kind.value).text, "Claude Code approval denied");
    EXPECT_EQ(outcome->state, HarnessRunState::Completed);
}

TEST(Stream, LoneSurrogateEscapesReadAsReplacementCharacters) {
    // The JSON text of each assistant line's "text", and the text it must give.
    struct Case {
        std::string json;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"(cut \ud83d emoji)", "cut \uFFFD emoji"},
        {R"(\uDC00 alone)", "\uFFFD alone"},
        {R"(two highs \ud83d\ud83d\ude00)", "two highs \uFFFD\U0001F600"},
        {R"(at the end \ud83d)", "at the end \uFFFD"},
        {R"(a pair \uD83D\uDE00 stays)", "a pair \U0001F600 stays"},
        {R"(escaped \\ud83d is text)", "escaped \\ud83d is text"},
        {R"(\\\ud83d after an escaped backslash)", "\\\uFFFD after an escaped backslash"},
    };
    std::string stream;
    // Each case becomes an assistant line of its own, so event i belongs to case i and the
    // result's event comes last.
    for (const auto& c : cases) {
        stream += R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + c.json + "\"}]}}\n";
    }
    // The result line holds a lone half as well: the replacement must also reach the summary, not
    // just assistant texts.
    stream += R"({"type":"result","subtype":"success","result":"ok \udead"})";
    auto outcome = parse(stream);
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->state, HarnessRunState::Completed);
    ASSERT_EQ(outcome->events.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::get<RunEventKind::Token>(outcome->events[i].kind.value).text, cases[i].text) << cases[i].json;
    }
    EXPECT_EQ(outcome->closeout->summary, "ok \uFFFD");
}

// A tool result that quotes a large file is one long line the run has no
// use for; an assistant text as long is read whole, and its text kept to its
// bound. Either way the run goes on to its result, and a line split across
// feeds reads as one.
TEST(Stream, LongLinesAreReadWholeAndTheRunGoesOn) {
    const std::string quoted(24u << 20, 'q');
    // The last character takes two bytes in UTF-8, so the text is 1048578 bytes long.
    const std::string said = std::string(1u << 20, 's') + "\u00e4";
    const std::string text = std::string(R"({"type":"system","subtype":"init"})") + "\n" +
                             R"({"type":"user","message":{"content":[{"type":"tool_result","content":")" + quoted +
                             "\"}]}}\n" + R"({"type":"assistant","message":{"content":[{"type":"text","text":")" +
                             said + "\"}]}}\n" + R"({"type":"result","subtype":"success","result":"ok"})" + "\n";
    // The expected text is made with cut_event_text itself, so this test follows the bound if it
    // changes.
    std::string said_kept = said;
    cut_event_text(said_kept);
    // The splits give an empty first feed, a cut inside the 24 MiB tool result, and a cut just
    // before the final brace and line feed.
    for (const std::size_t split : {std::size_t{0}, text.size() / 3, text.size() - 2}) {
        ClaudeStreamParser parser(run);
        ASSERT_TRUE(parser.feed_stream_text(std::string_view(text).substr(0, split))) << split;
        ASSERT_TRUE(parser.feed_stream_text(std::string_view(text).substr(split))) << split;
        const auto outcome = parser.finish_stream();
        ASSERT_TRUE(outcome) << split;
        // Only the assistant text and the result give events; the system and user lines give none.
        ASSERT_EQ(outcome->events.size(), 2u) << split;
        EXPECT_EQ(std::get<RunEventKind::Token>(outcome->events[0].kind.value).text, said_kept) << split;
        EXPECT_EQ(outcome->state, HarnessRunState::Completed) << split;
    }
}

// Lines of a type the run does not read are still held to JSON, and a type
// written with escapes is the type it spells.
TEST(Stream, LinesPassedOverAreStillJson) {
    const std::string result = R"({"type":"result","subtype":"success","result":"ok"})";
    struct Case {
        std::string line;
        bool fails;
        std::size_t events;  // with the result's own event
    };
    // The failing rows hold a broken literal, an open string, a number with a leading zero, two
    // objects on one line and an unknown escape. An array or a numeric type is valid JSON and is
    // merely passed over. The last two rows spell the value and then the key "type" with an
    // escape, and their text must still arrive, which makes two events.
    const std::vector<Case> cases{
        {R"({"type":"user","content":[1,2.5e3,-0.5,true,false,null,{"a":"\"\\\/\b\f\n\r\t\u00e4"}]})", false, 1},
        {R"({"type":"user","content":tru})", true, 0},
        {R"({"type":"user","content":"open)", true, 0},
        {R"({"type":"user","content":01})", true, 0},
        {R"({"type":"user"} {"type":"user"})", true, 0},
        {R"({"type":"user","content":"a\qb"})", true, 0},
        {R"(["type","assistant"])", false, 1},
        {R"({"type":7,"message":{}})", false, 1},
        {R"({"type":"\u0061ssistant","message":{"content":[{"type":"text","text":"hi"}]}})", false, 2},
        {R"({"\u0074ype":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})", false, 2},
    };
    for (const auto& c : cases) {
        // A good result follows each line, so a failure can only come from the line itself and not
        // from a missing result.
        const auto outcome = parse(c.line + "\n" + result + "\n");
        EXPECT_EQ(!outcome, c.fails) << c.line;
        if (!outcome) {
            EXPECT_EQ(outcome.error().kind, ClaudeCodeError::Kind::ParseFailed) << c.line;
            continue;
        }
        EXPECT_EQ(outcome->events.size(), c.events) << c.line;
    }
}

TEST(Stream, FailuresBecomeFailedOutcomes) {
    EXPECT_EQ(parse("").error().kind, ClaudeCodeError::Kind::NoResultMessage);
    EXPECT_EQ(parse("not json\n").error().kind, ClaudeCodeError::Kind::ParseFailed);
    // 4294967296 is 2 to the 32nd, one more than a u32 can hold; it is refused, not wrapped to 0.
    EXPECT_EQ(parse(R"({"type":"result","num_turns":4294967296})").error().text, "num_turns exceeds u32");
    // The summary is taken from the result, and 2049 bytes are one over its limit. The stream is
    // then refused as a whole rather than its summary cut.
    auto oversized = parse(R"({"type":"result","subtype":"success","result":")" + std::string(2049, 'a') + "\"}");
    ASSERT_FALSE(oversized);
    const auto failed = failed_outcome(run, oversized.error());
    EXPECT_EQ(failed.state, HarnessRunState::Failed);
    EXPECT_EQ(failed.closeout->summary, "Claude Code run failed");
    EXPECT_EQ(failed.closeout->result_text,
              "failed to parse Claude stream: invalid closeout from stream: InvalidCloseout(OversizedSummary)");
    // Control characters become spaces and the detail is cut at 512 characters.
    const auto noisy = failed_outcome(run, {ClaudeCodeError::Kind::ProcessFailed, "a\nb" + std::string(600, 'c')});
    EXPECT_EQ(noisy.closeout->result_text->substr(0, 4), "a bc");
    // The detail had 603 characters: three from "a\nb" and 600 of c.
    EXPECT_EQ(noisy.closeout->result_text->size(), 512u);
    // With an empty detail the text stops at the bare sentence, without a colon; a missing prompt
    // has words of its own.
    EXPECT_EQ(failed_text(failed_outcome(run, {ClaudeCodeError::Kind::ProcessFailed, ""}).events[0]),
              "Claude Code run failed");
    EXPECT_EQ(failed_text(failed_outcome(run, {ClaudeCodeError::Kind::MissingPrompt, ""}).events[0]),
              "Claude Code run failed: missing prompt");
}

// A line as long as a line may be is read; one byte more and it is dropped
// unread, however the output came in pieces, and the run says so just
// before its last event: after the stream's own events when it reached its
// result, before the failure when the line dropped was the result itself.
TEST(Stream, LinesTooLongToReadAreDroppedAndToldInTheRun) {
    const std::string result = R"({"type":"result","subtype":"success","result":"done"})";
    const std::string token = R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})";
    // Builds a valid line of exactly the given length, line feed not counted. The head takes 20
    // bytes and the closing quote and brace 2, so 30 bytes leave room for 8 of q. A length below
    // 22 would wrap the unsigned subtraction.
    const auto line_of = [](std::size_t bytes) {
        const std::string head = R"({"type":"user","x":")";
        return head + std::string(bytes - head.size() - 2, 'q') + "\"}";
    };
    const std::string longest = line_of(kMaxStreamLineBytes);
    const std::string over = line_of(kMaxStreamLineBytes + 1);
    const auto outcome_of = [&](const std::string& last) {
        RunOutput output(run);
        const std::string text = token + "\n" + longest + "\n" + over + "\n" + over + "\n" + last;
        // The pieces pay no heed to line ends, so long lines arrive in parts; substr shortens the
        // last piece to what is left.
        for (std::size_t at = 0; at < text.size(); at += 3'000'017)
            output.take(std::string_view(text).substr(at, 3'000'017));
        return run_child_to_outcome(std::make_shared<GivenChild>(ChildOutput{{}, true, 0}), output, run);
    };
    // Both dropped lines share one event with their count and the longest length. The at() throws
    // if the event is not there, so a missing one fails the test.
    const auto dropped_here = [](const RunOutcome& o, std::size_t at) {
        const auto* dropped = std::get_if<RunEventKind::LinesDropped>(&o.events.at(at).kind.value);
        return dropped != nullptr && dropped->count == 2 && dropped->longest_bytes == kMaxStreamLineBytes + 1;
    };

    const auto reached = outcome_of(result + "\n");
    EXPECT_EQ(reached.state, HarnessRunState::Completed);
    // The events are the token, the drop and the completion. The line of exactly the permitted
    // length is not counted as dropped, and being a user line it adds no event.
    ASSERT_EQ(reached.events.size(), 3u);
    EXPECT_TRUE(dropped_here(reached, 1));
    EXPECT_TRUE(std::holds_alternative<RunEventKind::Complete>(reached.events[2].kind.value));

    // The last line has no line feed and is too long as well, so three lines are dropped and no
    // result is left to read.
    const auto cut = outcome_of(line_of(kMaxStreamLineBytes + 5));
    EXPECT_EQ(cut.state, HarnessRunState::Failed);
    // The failed outcome holds just the drop and the failure; the token read earlier is not among
    // its events.
    ASSERT_EQ(cut.events.size(), 2u);
    EXPECT_EQ(std::get<RunEventKind::LinesDropped>(cut.events[0].kind.value).count, 3u);
    EXPECT_EQ(failed_text(cut.events[1]), "Claude Code run failed: Claude stream ended without a result message");
    // The drop is placed before the last event, yet the sequence numbers must still run from 0
    // without a gap or a repeat.
    for (const auto* o : {&reached, &cut})
        for (std::size_t i = 0; i < o->events.size(); ++i) EXPECT_EQ(o->events[i].sequence, i);
}

// Texts past their bound are cut, a tool call's within one bound as the
// page shows it; the run's end does not depend on them.
TEST(Stream, LongTextsAreCutToTheirBound) {
    // The same 5 MiB go into an assistant text and a tool call's input, so one line tests both
    // cuts.
    const std::string big(5u << 20, 'w');
    const auto outcome = parse(R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + big +
                               R"("},{"type":"tool_use","name":"Write","input":{"content":")" + big + R"("}}]}})" +
                               "\n" + R"({"type":"result","subtype":"success","result":"ok"})");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->state, HarnessRunState::Completed);
    ASSERT_EQ(outcome->events.size(), 3u);
    const auto& text = std::get<RunEventKind::Token>(outcome->events[0].kind.value).text;
    // The note about the bytes left out counts towards the bound: text and note together must fit.
    EXPECT_LE(text.size(), kMaxEventTextBytes);
    EXPECT_TRUE(text.starts_with("wwww"));
    EXPECT_NE(text.find(" bytes left out here; an event keeps its first "), std::string::npos);
    const auto& tool = std::get<RunEventKind::ToolCall>(outcome->events[1].kind.value);
    EXPECT_EQ(tool.name, "Write");
    // Name and detail share the bound, with 2 bytes set aside for what stands between them, so a
    // longer name leaves less for the detail.
    EXPECT_LE(tool.name.size() + 2 + tool.detail.size(), kMaxEventTextBytes);
    EXPECT_TRUE(tool.detail.starts_with(R"({"content":"www)"));
}

}  // namespace
}  // namespace tavrins::adapters
