/*
 * Pins the JSON form of run records, harness requests and their answers: which keys a reader
 * insists on, which it defaults, what it refuses and with what words, and the order in which keys
 * are written. Record tests start from one valid text, splice or cut parts of it, and read it with
 * wire::from_json. Written values are compared as text, so a renamed, moved or dropped key shows
 * up as a failure. The tests share no state and can run in any order.
 */
#include "harness/records.hpp"

#include <gtest/gtest.h>

#include "tavrins/wire/codec.hpp"

namespace tavrins::app::harness {
namespace {

// A record with every required key; `extra` is spliced in before the end.
std::string record_text(std::string_view extra = "", std::string_view state = R"("completed")") {
    // `extra` has to bring its own leading comma. `state` is raw JSON, so a name needs its quotes
    // and an object fits too. Other helpers search this text for `"events":[]`, so that spelling
    // must stay.
    return std::string(R"({"workspaceId":"ws-1","harnessId":"claude-code","modelId":"claude-fable-5","runMode":"fast",)"
                       R"("effort":"high","threadId":"chat-1-1","runId":"run-1-2","title":"T","state":)") +
           std::string(state) + R"(,"active":false,"eventChannel":"harness://claude-run-1/events","events":[])" +
           std::string(extra) + "}";
}

TEST(WorkerRunDto, DefaultsOptionalsAndWritesEveryKey) {
    // The unknown `note` key is skipped with all that is nested in it, and it does not come back
    // in the text written below.
    auto run = wire::from_json<WorkerRunDto>(record_text(R"(,"note":{"a":[1,{"b":null}]})"));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->started_at_ms, 0.0);
    EXPECT_EQ(run->start_sequence, 0u);  // a record from before the sequence
    EXPECT_FALSE(run->live_runtime);
    EXPECT_FALSE(run->closeout);
    // Keys come out in the record's own order, not the input's: startedAtMs, absent from the
    // input, stands between active and eventChannel. The empty closeout is written as null rather
    // than left out.
    EXPECT_EQ(
        wire::to_json(*run),
        R"({"workspaceId":"ws-1","harnessId":"claude-code","modelId":"claude-fable-5","runMode":"fast",)"
        R"("effort":"high","threadId":"chat-1-1","runId":"run-1-2","title":"T","state":"completed","active":false,)"
        R"("startedAtMs":0.0,"startSequence":0,"liveRuntime":false,"eventChannel":"harness://claude-run-1/events",)"
        R"("events":[],"closeout":null})");
    auto with_null =
        wire::from_json<WorkerRunDto>(record_text(R"(,"closeout":null,"startedAtMs":1700000000123,"startSequence":7)"));
    ASSERT_TRUE(with_null);
    EXPECT_EQ(with_null->start_sequence, 7u);
    // The time was read from an integer but is written as a floating-point number, hence the added
    // `.0`; the sequence stays an integer.
    EXPECT_NE(wire::to_json(*with_null).find(R"("startedAtMs":1700000000123.0,"startSequence":7)"), std::string::npos);
}

TEST(WorkerRunDto, PrettyFormIsTheStoredLayout) {
    WorkerRunDto run;
    run.run_id = "run-1";
    run.state = RunStateDto::Interrupted;
    run.events = {{"claude-run-1", 0, "failed", "Claude Code run interrupted"}};
    // Values go in by position, in the order the text below shows: summary, resultText,
    // durationMs, costMicroUsd, reviewPacketId.
    run.closeout = HarnessCloseoutDto{"s", std::nullopt, 0, std::nullopt, std::nullopt};
    const std::string pretty = wire::to_json_pretty(run);
    EXPECT_EQ(pretty,
              "{\n  \"workspaceId\": \"\",\n  \"harnessId\": \"\",\n  \"modelId\": \"\",\n  \"runMode\": \"\",\n"
              "  \"effort\": \"\",\n  \"threadId\": \"\",\n  \"runId\": \"run-1\",\n  \"title\": \"\",\n"
              "  \"state\": \"interrupted\",\n  \"active\": false,\n  \"startedAtMs\": 0.0,\n  \"startSequence\": 0,\n"
              "  \"liveRuntime\": false,\n"
              "  \"eventChannel\": \"\",\n  \"events\": [\n    {\n      \"runId\": \"claude-run-1\",\n"
              "      \"sequence\": 0,\n      \"kind\": \"failed\",\n      \"detail\": \"Claude Code run interrupted\"\n"
              "    }\n  ],\n  \"closeout\": {\n    \"summary\": \"s\",\n    \"resultText\": null,\n"
              "    \"durationMs\": 0,\n    \"costMicroUsd\": null,\n    \"reviewPacketId\": null\n  }\n}");
    // Whitespace after the closing brace is accepted, line ends included; a second value there is
    // refused, as ReaderRefusals shows.
    auto back = wire::from_json<WorkerRunDto>(pretty + "\n  \r\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, run);
    EXPECT_EQ(wire::to_json(*back), wire::to_json(run));
}

std::string with_events(std::string_view events) {
    auto t = record_text();
    // 11 is the length of `"events":[]`. If record_text no longer held it, find would give npos
    // and replace would throw.
    t.replace(t.find(R"("events":[])"), 11, std::string(R"("events":)") + std::string(events));
    return t;
}

TEST(WorkerRunDto, ReaderRefusals) {
    const std::string no_events = [] {
        auto t = record_text();
        // One character more than in with_events, because the comma before the key has to go too
        // or the text would not be valid JSON.
        t.erase(t.find(R"(,"events":[])"), 12);
        return t;
    }();
    // Each text breaks one rule. 4294967296 is 2^32, one past the largest 32-bit unsigned number,
    // so it counts as a bad value, as does -1. A bare number for costMicroUsd is already the wrong
    // type.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {no_events, "missing field `events`"},
        {record_text(R"(,"runId":"again")"), "duplicate field `runId`"},
        {record_text("", R"("NoChanges")"),
         "unknown variant `NoChanges`, expected one of `created`, `inProgress`, "
         "`waitingForApproval`, `completed`, `interrupted`, `failed`, `noChanges`"},
        {record_text(R"(,"closeout":{"summary":"s","durationMs":1,"costMicroUsd":12340})"), "invalid type"},
        {record_text(R"(,"closeout":{"summary":"s","durationMs":4294967296})"), "invalid value"},
        {record_text(R"(,"closeout":{"summary":"s","durationMs":-1})"), "invalid value"},
        {with_events(R"([{"runId":"r","sequence":1,"kind":"token"}])"), "missing field `detail`"},
        {with_events(R"([{"runId":"r","sequence":4294967296,"kind":"k","detail":"d"}])"), "invalid value"},
        {record_text() + " {}", "expected end of input"},
        {R"("run")", "expected struct WorkerRunDto"},
    };
    for (const auto& [text, want] : cases) {
        auto run = wire::from_json<WorkerRunDto>(text);
        ASSERT_FALSE(run) << text;
        // Only a part of the message is compared, so the reader may add to it, such as where it
        // stopped. The assertion above must come first: error() may only be called when there is
        // no value.
        EXPECT_NE(run.error().find(want), std::string::npos) << run.error();
    }
}

TEST(WorkerRunDto, StateReadsByNameOrSingleNullKey) {
    auto by_name = wire::from_json<WorkerRunDto>(record_text("", R"("noChanges")"));
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->state, RunStateDto::NoChanges);
    // A state may also be an object whose single key is the variant's name, with null as its
    // value. Any other value under that key is refused, as the 1 below.
    auto by_key = wire::from_json<WorkerRunDto>(record_text("", R"({"failed":null})"));
    ASSERT_TRUE(by_key);
    EXPECT_EQ(by_key->state, RunStateDto::Failed);
    EXPECT_FALSE(wire::from_json<WorkerRunDto>(record_text("", R"({"failed":1})")));
}

TEST(HarnessRequests, ReadByTheRecordRules) {
    const std::string start = R"({"workspaceId":"w","harnessId":"h","modelId":"","runMode":"fast","effort":"low",)"
                              R"("ultracodeEnabled":false,"promptRef":"","thread_id":"x"})";
    auto req = wire::from_json<HarnessStartRunReq>(start);
    ASSERT_TRUE(req);
    // The key was spelled `thread_id`, which the reader does not know, so it is skipped and the
    // optional field stays empty instead of taking "x".
    EXPECT_FALSE(req->thread_id);

    // With named keys the optional thread id may be left out, but an array must have all 8
    // elements, so 7 are refused. The text "true" does not pass for a boolean.
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {R"({"workspaceId":"w","harnessId":"h","modelId":"","runMode":"","effort":"","promptRef":""})",
         "missing field `ultracodeEnabled`"},
        {R"({"workspaceId":"w","modelId":"","runMode":"","effort":"","ultracodeEnabled":true})",
         "missing field `harnessId`"},
        {R"(["w","h","m","fast","low",false,"p"])",
         "invalid length 7, expected struct HarnessStartRunReq with 8 elements"},
        {R"({"workspaceId":"w","harnessId":"h","modelId":"","runMode":"","effort":"","ultracodeEnabled":"true","promptRef":""})",
         "expected a boolean"},
    };
    for (const auto& [text, want] : refusals) {
        auto r = wire::from_json<HarnessStartRunReq>(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
    }
    // Requests also read from an array, with fields taken by position; null fills an optional one.
    EXPECT_TRUE(wire::from_json<HarnessListRunsReq>("[null]"));
    EXPECT_EQ(wire::from_json<HarnessCancelRunReq>(R"(["run-1"])")->run_id, "run-1");
    EXPECT_TRUE(wire::from_json<HarnessLiveRuntimeReq>("[true]")->enabled);
    EXPECT_NE(wire::from_json<HarnessLiveRuntimeReq>(R"("on")").error().find("expected struct HarnessLiveRuntimeReq"),
              std::string::npos);
}

TEST(HarnessAuthStatusReq, ActionVariants) {
    EXPECT_EQ(wire::from_json<HarnessAuthStatusReq>(R"(["claude-code","probe",null])")->action,
              HarnessAuthActionDto::Probe);
    // The third field may be missing here because the keys are named; the array of two at the end
    // of this test is refused for the same gap.
    EXPECT_EQ(wire::from_json<HarnessAuthStatusReq>(R"({"harnessId":"h","action":{"login":null},"x":1})")->action,
              HarnessAuthActionDto::Login);
    // Variant names are matched by case, so the spelling of the C++ enumerator is not accepted.
    auto capital = wire::from_json<HarnessAuthStatusReq>(R"({"harnessId":"h","action":"Probe"})");
    ASSERT_FALSE(capital);
    EXPECT_NE(capital.error().find("unknown variant `Probe`, expected `probe` or `login`"), std::string::npos);
    EXPECT_NE(wire::from_json<HarnessAuthStatusReq>(R"({})").error().find("missing field `harnessId`"),
              std::string::npos);
    EXPECT_FALSE(wire::from_json<HarnessAuthStatusReq>(R"(["claude-code","probe"])"));
}

TEST(HarnessResults, WriteEveryKeyInOrder) {
    // The nested run is compared with its own written form, so a new key in the record does not
    // break this test.
    EXPECT_EQ(wire::to_json(HarnessStartRunResp{}), R"({"runId":"","eventChannel":null,"run":)" +
                                                        wire::to_json(WorkerRunDto{}) +
                                                        R"(,"runs":[],"uiState":"success"})");
    EXPECT_EQ(wire::to_json(HarnessLiveRuntimeResp{true, wire::UiStateDto::Success}),
              R"({"enabled":true,"uiState":"success"})");
    const std::string auth = wire::to_json(HarnessAuthStatusResp{});
    EXPECT_NE(
        auth.find(R"("planLabel":null,"orgLabel":null,"accountLabel":null,"accountName":null,"accountAvatar":null)"),
        std::string::npos);
    // A default answer starts out as unavailable and stale, unlike the start answer above, whose
    // default uiState is success.
    EXPECT_TRUE(auth.ends_with(R"("status":"unavailable","detail":"","uiState":"stale"})"));
}

}  // namespace
}  // namespace tavrins::app::harness
