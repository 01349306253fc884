/*
 * Sends calls through a Dispatcher to small commands defined here and checks what comes back. A
 * call is matched by name, its request is read from the JSON arguments, the command runs, and the
 * answer is settled as resolved or rejected. The tests cover unknown names, malformed requests,
 * thrown exceptions, long texts moved rather than copied, the exact bytes of results, and
 * concurrent calls. The last two tests cover runtime events, which go through an EventHub to its
 * subscribers.
 */
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "versioning/commands.hpp"

namespace tavrins::ipc {
namespace {

using testing::call;
using testing::json;

struct WorkspaceGetReq {
    std::string workspace_id;
    // Fields are described in snake case but travel in camel case: workspace_id is read from
    // workspaceId.
    friend constexpr auto wire_description(wire::Tag<WorkspaceGetReq>) {
        return wire::record<WorkspaceGetReq>("WorkspaceGetReq",
                                             wire::field("workspace_id", &WorkspaceGetReq::workspace_id));
    }
};

struct EchoResp {
    std::string workspace_id;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;
    friend constexpr auto wire_description(wire::Tag<EchoResp>) {
        return wire::record<EchoResp>("EchoResp", wire::field("workspace_id", &EchoResp::workspace_id),
                                      wire::field("ui_state", &EchoResp::ui_state));
    }
};

// The id picks the outcome: "missing" returns an error, "throw" raises an exception, and other ids
// are echoed back.
wire::CommandResult<EchoResp> workspace_get(runtime::AppRuntime&, WorkspaceGetReq req) {
    if (req.workspace_id == "missing") return std::unexpected(wire::IpcErrorDto::not_found());
    if (req.workspace_id == "throw") throw std::runtime_error("boom");
    return EchoResp{req.workspace_id};
}

wire::CommandResult<wire::EmptyResp> workspace_list(runtime::AppRuntime&) { return wire::EmptyResp{}; }
wire::CommandResult<wire::EmptyResp> audit() { return wire::EmptyResp{}; }

// A diff whose texts hold non-ASCII, bytes that are no UTF-8 at all, and a
// character the 64 KiB cut falls into.
app::versioning::VersioningDiffResp hard_diff() {
    app::versioning::VersioningDiffResp resp;
    // The raw.bin literal is split because \x80b would be read as one longer hex escape. Its bytes
    // include a lone continuation byte, 0xff, a two-byte sequence cut short and an encoded
    // surrogate. In big.txt the é takes bytes 65535 and 65536, so a cut after 65536 bytes falls
    // between its halves; a three-byte sequence lacking its last byte follows.
    for (auto entry : std::vector<versioning::CheckpointDiffEntry>{
             {"docs/\u00e9t\u00e9 \u4e2d.txt", "alt\n\u00fc\u00df\"q\"\\", "neu \U0001F600\r\n\t\x01", true, true},
             {"raw.bin",
              "a\x80"
              "b\xff\xc3(\xed\xa0\x80",
              "", true, false},
             {"big.txt", "", std::string(65535, 'x') + "\u00e9\xe2\x82" + std::string(10, 'y'), false, true}}) {
        resp.files.push_back(*app::versioning::file_diff_dto_from_entry(std::move(entry)));
    }
    // Paths are collected from the finished file list, so this has to follow the loop.
    resp.changed_paths = app::versioning::collect_changed_paths(resp.files);
    return resp;
}
wire::CommandResult<app::versioning::VersioningDiffResp> versioning_diff() { return hard_diff(); }
wire::CommandResult<app::versioning::VersioningDiffResp> versioning_diff_empty() {
    return app::versioning::VersioningDiffResp{};
}
wire::CommandResult<app::versioning::VersioningRefResp> versioning_create_save_point() {
    return app::versioning::VersioningRefResp{"Entwurf \u00c4nderung \xff", wire::UiStateDto::Success};
}

// Each test gets its own registry, task runtime and dispatcher. The dispatcher is built from the
// other two, so it is declared last; members are destroyed in reverse, so it also goes first.
class Dispatch : public ::testing::Test {
protected:
    // from_table takes the bindings without the catalogue's checks. Four of these functions have
    // no parameters, while the catalogue has a single row of that shape, so assemble would refuse
    // them.
    CommandRegistry registry = CommandRegistry::from_table({
        bind<&audit>("active_principal_command_context_audit"),
        bind<&workspace_list>("workspace_list"),
        bind<&workspace_get>("workspace_get"),
        bind<&versioning_diff>("versioning_diff"),
        bind<&versioning_diff_empty>("versioning_diff_empty"),
        bind<&versioning_create_save_point>("versioning_create_save_point"),
    });
    TaskRuntime tasks{4};
    Dispatcher dispatcher{registry, tasks, AppHandle(EventHub::create(), {}), std::make_shared<runtime::AppRuntime>()};
};

TEST_F(Dispatch, MatchesNamesExactly) {
    for (const char* name : {"Workspace_get", "workspace_get ", "workspace_ge", "", "workspace_getx"}) {
        EXPECT_FALSE(call(dispatcher, name, json("{}")).dispatched) << name;
    }
    EXPECT_TRUE(call(dispatcher, "workspace_get", json(R"({"req":{"workspaceId":"w1"}})")).dispatched);
    const std::string long_name(2'000'000, 'n');
    const std::string accents = std::string(127, 'a') + "\u00e9\u00e9";  // the cut falls inside the first é
    // A name of exactly kEchoedNameBytes is echoed whole; a longer one is cut and marked with an
    // ellipsis. The accented name keeps its 127 plain letters, as the cut drops the split
    // character entirely instead of leaving half of it.
    const std::pair<std::string, std::string> texts[] = {
        {"x", "Command x not found"},
        {std::string(kEchoedNameBytes, 'a'), "Command " + std::string(kEchoedNameBytes, 'a') + " not found"},
        {long_name, "Command " + std::string(kEchoedNameBytes, 'n') + "\u2026 not found"},
        {accents, "Command " + std::string(127, 'a') + "\u2026 not found"},
    };
    for (const auto& [name, text] : texts) EXPECT_EQ(command_not_found_text(name), text) << name.size();
}

// One payload for workspace_get, whether the call should resolve, and the compact JSON it should
// settle with.
struct ReqCase {
    const char* payload;
    bool resolved;
    const char* answer;
};

class DispatchReq : public Dispatch, public ::testing::WithParamInterface<ReqCase> {};

TEST_P(DispatchReq, ReadsTheRequestOrRejectsWithTheFaultText) {
    const auto& c = GetParam();
    auto out = call(dispatcher, "workspace_get", json(c.payload));
    // A request that cannot be read still counts as dispatched, since the name was found; the
    // fault comes back as a rejection.
    ASSERT_TRUE(out.dispatched);
    EXPECT_EQ(out.resolved, c.resolved);
    EXPECT_EQ(out.json(), c.answer);
}

// Argument faults are rejected as a plain JSON string, command errors as an object with a kind.
// Unknown keys are ignored, a request may be an array in field order, and an exception's text ends
// up in an internal error.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchReq,
    ::testing::Values(
        ReqCase{"{}", false,
                R"("invalid args `req` for command `workspace_get`: command workspace_get missing required key req")"},
        ReqCase{R"({"req":{}})", false,
                R"("invalid args `req` for command `workspace_get`: missing field `workspaceId`")"},
        ReqCase{R"({"req":{"workspaceId":"w1","extra":1},"other":2})", true,
                R"({"workspaceId":"w1","uiState":"success"})"},
        ReqCase{R"({"req":["w2"]})", true, R"({"workspaceId":"w2","uiState":"success"})"},
        ReqCase{R"({"req":{"workspaceId":"missing"}})", false, R"({"kind":"notFound"})"},
        ReqCase{R"({"req":{"workspaceId":"throw"}})", false,
                R"({"kind":"internal","message":"command workspace_get failed: boom"})"}));

// A request with a text field, as a re-import carries a file's Base64 text.
struct UploadReq {
    std::string workspace_id;
    std::string text;
    // The order of the fields matters: the array form of the request gives the workspace id first
    // and the text second.
    friend constexpr auto wire_description(wire::Tag<UploadReq>) {
        return wire::record<UploadReq>("UploadReq", wire::field("workspace_id", &UploadReq::workspace_id),
                                       wire::field("text", &UploadReq::text));
    }
};

// Where the last upload's text stood in memory, and how long it was.
std::pair<const char*, std::size_t> uploaded;

wire::CommandResult<wire::EmptyResp> upload(UploadReq req) {
    // The request dies when the command returns, so this pointer may later be compared but not
    // read through.
    uploaded = {req.text.data(), req.text.size()};
    return wire::EmptyResp{};
}

// A long text reaches the command as the text the front door read, in
// either form of the request; a short one is read as any other value.
TEST(DispatchUpload, ALongTextMovesFromTheArgumentsIntoTheRequest) {
    const CommandRegistry registry = CommandRegistry::from_table({bind<&upload>("upload")});
    TaskRuntime tasks{1};
    const Dispatcher dispatcher{registry, tasks, AppHandle(EventHub::create(), {}),
                                std::make_shared<runtime::AppRuntime>()};
    // Exactly the threshold, the shortest text that must be moved.
    const std::string long_text(kMovedTextBytes, 'Q');
    for (const char* form : {R"({"req":{"text":"%","workspaceId":"w1"}})", R"({"req":["w1","%"]})"}) {
        for (const std::string& text : {long_text, std::string("QQ==")}) {
            std::string payload = form;
            payload.replace(payload.find('%'), 1, text);
            wire::Value args = json(payload);
            const wire::Value& request = *args.find("req");
            // The address is taken before args is moved away. Moving a long string hands over its
            // heap buffer, so the same address inside the command proves that no copy was made.
            const char* sent = (request.is_object() ? *request.find("text") : request.as_array()[1]).as_string().data();
            // Cleared so that values left from the previous round cannot satisfy the checks.
            uploaded = {};
            ASSERT_TRUE(call(dispatcher, "upload", std::move(args)).resolved) << form;
            EXPECT_EQ(uploaded.second, text.size()) << form;
            EXPECT_EQ(uploaded.first == sent, text.size() >= kMovedTextBytes) << form << " " << text.size();
        }
    }
}

TEST_F(Dispatch, CommandsWithoutRequestIgnoreThePayload) {
    // Neither a number as the request nor null as the whole payload could be read as a request, so
    // success shows the payload is not looked at.
    for (const char* payload : {"{}", R"({"req":5})", "null"}) {
        EXPECT_TRUE(call(dispatcher, "workspace_list", json(payload)).resolved) << payload;
        EXPECT_TRUE(call(dispatcher, "active_principal_command_context_audit", json(payload)).resolved) << payload;
    }
}

// A result reaches the front door as one written text, never as a value:
// the bytes its tree of values was written as before it was written straight.
TEST_F(Dispatch, AResultIsWrittenOnceAsItsValueWasWritten) {
    // Gives the reference text by building the value tree first and then writing it, for
    // comparison with the text the dispatcher wrote directly.
    const auto old_way = [](const auto& result) { return wire::to_compact_json(wire::to_value(result)); };
    const std::pair<std::string, std::string> cases[] = {
        {"versioning_diff", old_way(hard_diff())},
        {"versioning_diff_empty", old_way(app::versioning::VersioningDiffResp{})},
        {"versioning_create_save_point", old_way(app::versioning::VersioningRefResp{"Entwurf \u00c4nderung \xff"})},
        {"workspace_list", R"({"uiState":"success"})"},
    };
    for (const auto& [name, expected] : cases) {
        // Either callback settles the promise, so a rejection shows up as a differing text instead
        // of leaving get() waiting. Both hold the promise by reference, which is sound because
        // get() returns before it goes out of scope.
        std::promise<std::string> settled;
        auto text = settled.get_future();
        ASSERT_TRUE(dispatcher.dispatch_invoke(
            {name, json("{}"),
             [&settled](bool, wire::Value v) { settled.set_value("not resolved: " + wire::to_compact_json(v)); },
             [&settled](std::shared_ptr<const std::string> written) { settled.set_value(*written); }}));
        EXPECT_EQ(text.get(), expected) << name;
    }
}

TEST_F(Dispatch, ManyCallsRunConcurrently) {
    std::vector<std::future<testing::Outcome>> calls;
    for (int i = 0; i < 32; ++i) {
        // The async policy forces a thread per call, and i is captured by value so that a call
        // keeps its own id. Doubled braces are literal braces to fmt: for 7 the payload is
        // {"req":{"workspaceId":"w7"}}.
        calls.push_back(std::async(std::launch::async, [this, i] {
            return call(dispatcher, "workspace_get", json(fmt::format(R"({{"req":{{"workspaceId":"w{}"}}}})", i)));
        }));
    }
    for (int i = 0; i < 32; ++i) {
        auto out = calls[static_cast<std::size_t>(i)].get();
        // An answer must carry the id of its own call, so mixed-up replies would show here.
        EXPECT_EQ(out.json(), fmt::format(R"({{"workspaceId":"w{}","uiState":"success"}})", i));
    }
}

TEST(RuntimeEvent, HasAllFourKeys) {
    auto hub = EventHub::create();
    std::vector<std::string> seen;
    // The subscription has to be kept in a variable, since destroying it ends delivery. It is
    // declared after the vector it writes to and so is destroyed before it.
    auto sub = hub->subscribe([&](std::string_view name, const wire::Value& v) {
        seen.push_back(std::string(name) + " " + wire::to_compact_json(v));
    });
    AppHandle app(hub, {});
    emit_runtime_event(app, "workspace_list_changed", std::string("w1"), std::nullopt, "Workspace created");
    // Listeners have run by the time the emit returns, so no waiting is needed. The absent run id
    // is written as null, not left out.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(
        seen[0],
        R"(workspaceRuntimeEvent {"kind":"workspace_list_changed","workspaceId":"w1","runId":null,"detail":"Workspace created"})");
}

TEST(RuntimeEvent, AFailingListenerDoesNotReachTheSender) {
    auto hub = EventHub::create();
    int delivered = 0;
    // The throwing listener subscribes first, so the count also shows that a failure does not keep
    // the event from the other listener.
    auto bad = hub->subscribe([](std::string_view, const wire::Value&) { throw std::runtime_error("gone"); });
    auto good = hub->subscribe([&](std::string_view, const wire::Value&) { ++delivered; });
    emit_runtime_event(AppHandle(hub, {}), "harness_runs_changed", std::string("w"), std::string("r"),
                       "Harness run changed");
    EXPECT_EQ(delivered, 1);
    { auto dropped = std::move(good); }
    // The good subscription was destroyed in the block above, so the count stays at 1 although
    // another event is sent.
    emit_runtime_event(AppHandle(hub, {}), "harness_runs_changed", std::nullopt, std::nullopt, "x");
    EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace tavrins::ipc
