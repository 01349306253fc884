// The tavrin commands through the serve front door over a real store: list,
// get, run, and the staged packet's road through list, apply and discard.
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "serve_fixture.hpp"
#include "tavrins/tavrin/run_packet.hpp"

namespace tavrins::testing {
namespace {

// The reference in its named form, spliced both into requests and into expected answers. Answers
// are compared as whole strings, so the key order and the missing spaces here are part of what is
// checked.
constexpr std::string_view kTavrin =
    R"({"tavrinId":"tavrin-transcript-to-stories","version":{"major":1,"minor":0,"patch":0}})";
constexpr std::string_view kAction =
    R"({"tavrin":{"tavrinId":"tavrin-transcript-to-stories","version":{"major":1,"minor":0,"patch":0}},)"
    R"("title":"Transcript to user stories",)"
    R"("goal":"Extract grounded workflow stories from a counsel interview transcript",)"
    R"("capabilityLabels":["Read the selected local transcript"],"outputNames":["user_stories"]})";
// Opens the rejection of a request that could not be read; its length is also where the test cuts
// to compare the rest.
constexpr std::string_view kReaderPrefix = "invalid args `req` for command `tavrin_run`: ";

class TavrinCommands : public ServedWorkspace {
protected:
    fs::path stories_file() const { return workspace_root("ws1") / "source" / tavrin::kUserStoriesPath; }
};

TEST_F(TavrinCommands, ListAndGetAnswerTheOneActionWhateverTheForm) {
    const std::string listed = resolved(fmt::format(R"({{"actions":[{}],"uiState":"success"}})", kAction));
    // An empty, an existing and an unknown workspace id must give the same answer, so listing does
    // not depend on the workspace.
    for (const char* workspace : {"", "ws1", "no such workspace"}) {
        EXPECT_EQ(invoke("tavrin_registry_list", fmt::format(R"({{"workspaceId":"{}"}})", workspace)), listed);
    }
    const std::string got = resolved(fmt::format(R"({{"action":{},"uiState":"success"}})", kAction));
    // The same reference in three shapes: an object with named fields, a reference as positional
    // arrays beside an unknown key, which is ignored, and the whole request as an array. All must
    // give one identical answer.
    for (const std::string& req : {fmt::format(R"({{"tavrin":{}}})", kTavrin),
                                   std::string(R"({"tavrin":["tavrin-transcript-to-stories",[1,0,0]],"extra":1})"),
                                   fmt::format("[{}]", kTavrin)}) {
        EXPECT_EQ(invoke("tavrin_registry_get", req), got) << req;
    }
    // Only the patch number differs, 1 instead of 0, and that is enough for notFound: the version
    // must match exactly, with no fallback to a near one.
    EXPECT_EQ(invoke("tavrin_registry_get", R"({"tavrin":["tavrin-transcript-to-stories",[1,0,1]]})"),
              rejected(R"({"kind":"notFound"})"));
}

TEST_F(TavrinCommands, UnreadableRequestsNeverReachTheBodyAndRefusalsWriteNothing) {
    struct Case {
        std::string req;
        std::string answer;  // a reader text after the prefix, or an error object
    };
    // One positional element is too few and four are too many; two are enough, as the next test
    // shows by leaving the run id out. A version part must be an integer from 0: -1, 1.5 and even
    // 1.0 fail, as does 4294967296, one past the largest unsigned 32-bit value. An empty answer
    // means that just the prefix is checked. The last three rows read well and fail on lookup, the
    // third of them on letter case alone.
    const std::vector<Case> cases{
        {R"({"tavrin":["tavrin-transcript-to-stories",[1,0,0]]})", "missing field `workspaceId`"},
        {R"(["ws1"])", "invalid length 1, expected struct TavrinRunReq with 3 elements"},
        {fmt::format(R"(["ws1",{},"r","x"])", kTavrin), "invalid length 4, expected fewer elements in array"},
        {R"(["ws1",["tavrin-transcript-to-stories",[1,0]]])",
         "invalid length 2, expected struct SemverDto with 3 elements"},
        {R"(["ws1",["tavrin-transcript-to-stories",[-1,0,0]]])", ""},
        {R"(["ws1",["tavrin-transcript-to-stories",[1.5,0,0]]])", ""},
        {R"(["ws1",["tavrin-transcript-to-stories",[1.0,0,0]]])", ""},
        {R"(["ws1",["tavrin-transcript-to-stories",[4294967296,0,0]]])", ""},
        {R"(["nope",["no-such-tavrin",[9,9,9]]])", R"({"kind":"notFound"})"},
        {R"(["ws1",["tavrin-transcript-to-stories",[1,0,1]]])", R"({"kind":"notFound"})"},
        {R"(["ws1",["Tavrin-Transcript-To-Stories",[1,0,0]]])", R"({"kind":"notFound"})"},
    };
    for (const auto& c : cases) {
        const std::string answer = invoke("tavrin_run", c.req);
        // An opening brace marks an error object compared whole; other answers, the empty one
        // included, are reader texts, rejected as a plain JSON string.
        if (c.answer.starts_with("{")) {
            EXPECT_EQ(answer, rejected(c.answer)) << c.req;
        } else {
            const auto parsed = nlohmann::json::parse(answer);
            // Stops the test here because turning a non-string rejection into text on the next
            // line would throw.
            ASSERT_TRUE(parsed.at("rejected").is_string()) << c.req << " " << answer;
            const std::string text = parsed.at("rejected");
            EXPECT_TRUE(text.starts_with(kReaderPrefix)) << text;
            if (!c.answer.empty()) {
                EXPECT_EQ(text.substr(kReaderPrefix.size()), c.answer) << c.req;
            }
        }
    }
    EXPECT_EQ(packet_rows(), 0);
}

// The steps share one store and build on each other: run, list, apply, run again, discard, run
// again. The file must be absent after the run, present after apply and absent after discard.
TEST_F(TavrinCommands, TheRunStagesOnePacketThatApplyWritesAndDiscardTakesBack) {
    const auto events_before = events();
    const std::string answer = invoke("tavrin_run", fmt::format(R"({{"workspaceId":"ws1","tavrin":{}}})", kTavrin));
    EXPECT_EQ(answer,
              resolved(fmt::format(R"({{"runId":"run-tavrin-transcript-to-stories","tavrin":{},"state":"Completed",)"
                                   R"("outputNames":["user_stories"],"reviewPacketId":"packet-f03",)"
                                   R"("checkpointBeforeId":"checkpoint-f03-pre",)"
                                   R"("checkpointAfterId":"checkpoint-f03-run","uiState":"needsReview"}})",
                                   kTavrin)));
    EXPECT_EQ(events(), events_before);
    EXPECT_FALSE(fs::exists(stories_file()));

    // SQL does the comparisons, so columns 4 to 6 hold 1 when true. The GLOB pattern matches a
    // text with a non-digit anywhere; NOT turns that into a check for digits alone.
    auto row = runtime_->store_database.fetch_one(
        "SELECT workspace_id, source_kind, status, schema_version, "
        "created_at = updated_at AND created_at NOT GLOB '*[^0-9]*', thread_id IS NULL, base_checkpoint_id IS NULL, "
        "payload_json FROM review_packets WHERE review_packet_id = 'packet-f03'");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text(0).value(), "ws1");
    EXPECT_EQ(row->text(1).value(), "tavrin_run");
    EXPECT_EQ(row->text(2).value(), "ready_for_review");
    EXPECT_EQ(row->integer(3).value(), 3);
    EXPECT_EQ(row->integer(4).value(), 1);
    EXPECT_EQ(row->integer(5).value(), 1);
    EXPECT_EQ(row->integer(6).value(), 1);
    const auto payload = nlohmann::json::parse(row->text(7).value());
    // Compared as parsed values, so key order does not count. Brace depth sets the shape: nlohmann
    // reads a list made only of pairs that start with a string as an object and other lists as
    // arrays, so the extra braces around a patch, a group and a check keep each inside a
    // one-element array.
    const nlohmann::json expected_payload = {
        {"baseCheckpointId", current_checkpoint()},
        {"proposal",
         {{"kind", "patchSet"},
          {"patches",
           {{{"path", "tavrin-runs/idrena/user-stories.json"},
             {"beforeHash", "tavrins-aa06:missing"},
             {"newText", std::string(tavrin::golden_user_stories())}}}},
          {"structured_writes", nlohmann::json::array()}}},
        {"groupedChanges",
         {{{"id", "group-c08-user-stories"},
           {"title", "Transcript user stories"},
           {"summary", "Review grounded user stories extracted from the Idrena transcript"},
           {"changeCount", 1},
           {"targets", {"tavrin-runs/idrena/user-stories.json"}}}}},
        {"checks",
         {{{"name", "adversarial story grounding"},
           {"status", "passed"},
           {"detail", "deterministic Idrena fixture output is grounded and replayable"}}}},
        {"conflicts", nlohmann::json::array()},
        {"approvals", nlohmann::json::array()},
        {"lastApply", nullptr},
    };
    EXPECT_EQ(payload, expected_payload);

    const auto listed = nlohmann::json::parse(invoke("review_packet_list", R"({"unitOfWork":"ws1"})")).at("resolved");
    ASSERT_EQ(listed.at("packets").size(), 1u);
    const auto& summary = listed.at("packets")[0];
    EXPECT_EQ(summary.at("status"), "ready_for_review");
    EXPECT_EQ(summary.at("applyBlockedReason"), nullptr);
    EXPECT_EQ(summary.at("fileDiffs")[0].at("path"), "tavrin-runs/idrena/user-stories.json");
    EXPECT_EQ(summary.at("fileDiffs")[0].at("hunks")[0].at("newText"), std::string(tavrin::golden_user_stories()));

    // An empty groupIds does not mean nothing to apply: the answer names the packet's one group as
    // applied, and the file then holds the golden bytes.
    EXPECT_EQ(
        invoke("review_packet_apply", R"({"packetId":"packet-f03","groupIds":[]})"),
        resolved(R"({"packetId":"packet-f03","appliedGroupIds":["group-c08-user-stories"],"uiState":"success"})"));
    EXPECT_EQ(read_file(stories_file()), tavrin::golden_user_stories());
    EXPECT_EQ(nlohmann::json::parse(read_file(stories_file())).at("user_stories").size(), 3u);

    // A settled packet is never replaced: the run says why it cannot run and changes nothing.
    const auto stored = [&] {
        return runtime_->store_database.fetch_one("SELECT status, payload_json FROM review_packets")->text(1).value();
    };
    const auto refusal = [](std::string_view status) {
        return rejected(fmt::format(R"({{"kind":"internal","message":"review packet packet-f03 was {} and keeps its )"
                                    R"(record, so the built-in tavrin cannot run again in this store"}})",
                                    status));
    };
    const auto before = stored();
    EXPECT_EQ(invoke("tavrin_run", fmt::format(R"(["ws1",{}])", kTavrin)), refusal("applied"));
    EXPECT_EQ(stored(), before);

    // Discarding works on an applied packet too and removes the file that apply created; the next
    // refusal then names the new status.
    const std::string discarded = invoke("review_packet_discard", R"({"packetId":"packet-f03"})");
    EXPECT_TRUE(nlohmann::json::parse(discarded).contains("resolved")) << discarded;
    EXPECT_FALSE(fs::exists(stories_file()));
    EXPECT_EQ(invoke("tavrin_run", fmt::format(R"(["ws1",{}])", kTavrin)), refusal("discarded"));
}

// Three runs against one store. The first leaves a packet still open for review, so the later ones
// may replace it, unlike a settled packet.
TEST_F(TavrinCommands, ACallersRunIdIsKeptAsSentAndAnOpenRowIsReplaced) {
    struct Case {
        const char* run_id;
        const char* answered;
    };
    // In the second case the C++ string holds a backslash and a t, which the JSON reader turns
    // into a tab, so that id is blank. Blank and empty ids give way to the default, while r keeps
    // the spaces around it.
    for (const auto& c : {Case{"  r  ", "  r  "}, Case{" \\t", "run-tavrin-transcript-to-stories"},
                          Case{"", "run-tavrin-transcript-to-stories"}}) {
        const auto answer = nlohmann::json::parse(invoke(
            "tavrin_run", fmt::format(R"({{"workspaceId":"ws1","tavrin":{},"runId":"{}"}})", kTavrin, c.run_id)));
        EXPECT_EQ(answer.at("resolved").at("runId"), c.answered) << answer;
    }
    EXPECT_EQ(packet_rows(), 1);
    const auto row =
        runtime_->store_database.fetch_one("SELECT status FROM review_packets WHERE review_packet_id = 'packet-f03'");
    EXPECT_EQ(row->text(0).value(), "ready_for_review");
}

}  // namespace
}  // namespace tavrins::testing
