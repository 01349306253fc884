/*
 * Checks the update flow from the bottom up: parsing of release notes and manifests, the state
 * rules behind the status and intent commands, the hook slot, and the JSON decoding in front of
 * the intent command. One fixture calls the command bodies directly on a shared flow, with a hook
 * that counts its firings and a run lookup whose answer the test sets between calls. The other
 * goes through a dispatcher, with a fresh flow and an empty hook slot. A status call is more than
 * a read: it can release a pending intent and fire the hook, so the order of calls inside a test
 * matters.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "call_helpers.hpp"
#include "self_update/commands.hpp"
#include "self_update/manifest.hpp"
#include "tavrins/contracts/semantic_version.hpp"

namespace tavrins::app::self_update {
namespace {

using self_update::RunActivity;
using self_update::update_status_body;
using self_update::update_submit_intent_body;
using testing::json;

// Meant for version literals that parse: value() throws on a failed parse, so a typo in a test
// stops it instead of comparing against a made-up version.
contracts::SemanticVersion v(std::string_view text) { return contracts::SemanticVersion::parse(text).value(); }

TEST(ReleaseNotes, SplitsTrimsAndDropsEmptyLines) {
    // The carriage return goes with the trimmed whitespace and the blank line between the notes is
    // dropped, but the bullet "- " is part of the text and stays.
    EXPECT_EQ(release_note_lines("  First fix\r\n\n- Second  "), (std::vector<std::string>{"First fix", "- Second"}));
    // The escaped bytes are a no-break space (U+00A0) and an ideographic space (U+3000) in UTF-8,
    // so trimming has to know Unicode spaces and must remove them as whole sequences, not byte by
    // byte.
    EXPECT_EQ(release_note_lines("1. one\n\xC2\xA0two\xE3\x80\x80"), (std::vector<std::string>{"1. one", "two"}));
    // Blank input gives an empty list, not a list holding one empty string.
    for (const char* empty : {"", "   ", " \r\n\t\n"}) EXPECT_TRUE(release_note_lines(empty).empty()) << empty;
}

// Two pointers encode three outcomes: error set means the read fails, url set means a release is
// offered, and both null means the manifest was readable but holds nothing newer.
struct ManifestCase {
    const char* name;
    const char* json;
    const char* url;    // nullptr: no release
    const char* error;  // non-null: the check fails with a text that starts so
};

class Manifest : public ::testing::TestWithParam<ManifestCase> {};

// The result is nested: the outer level fails for an unusable manifest, the inner one is empty
// when there is nothing to install. The error has to be checked first, because rows that expect an
// error also leave url null and would otherwise be taken for "no release".
TEST_P(Manifest, ReadsTheReleaseForThisPlatform) {
    const auto& c = GetParam();
    // The table is written against 1.3.2 as the running version: 1.4.0 is newer, 1.3.2 is equal,
    // and 1.3.2-rc.1 is older because a pre-release sorts before its release. Changing this number
    // changes what the rows mean.
    const auto read = read_manifest(c.json, v("1.3.2"));
    if (c.error != nullptr) {
        ASSERT_FALSE(read);
        // Just the start of the text is compared, which leaves the detail after it free to vary.
        EXPECT_TRUE(read.error().text().starts_with(c.error)) << read.error().text();
        return;
    }
    ASSERT_TRUE(read) << read.error().text();
    if (c.url == nullptr) {
        EXPECT_FALSE(read->has_value());
        return;
    }
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->url, c.url);
    // Fixed for the whole table, so a new row that expects a url must carry version 1.4.0.
    EXPECT_EQ((*read)->version.to_string(), "1.4.0");
}

// The first row offers two platforms and expects the Linux url, so the table presumes a
// linux-x86_64 build; it also shows that a date with a fraction and an offset is accepted. The
// "bad_version" row has no package either, yet the version is what gets reported, so that
// complaint comes before the one about the package. Row names become test names, which GoogleTest
// wants unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Manifest,
    ::testing::Values(
        ManifestCase{
            "platforms",
            R"({"version":"1.4.0","notes":"n","pub_date":"2024-05-01T12:00:00.5+02:00","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"},"linux-x86_64":{"url":"https://h/l","signature":"s"}}})",
            "https://h/l", nullptr},
        ManifestCase{"top_level", R"({"version":"1.4.0","url":"https://h/t","signature":"s"})", "https://h/t", nullptr},
        ManifestCase{"same_version", R"({"version":"1.3.2","url":"https://h/t","signature":"s"})", nullptr, nullptr},
        ManifestCase{"older", R"({"version":"1.3.2-rc.1","url":"https://h/t","signature":"s"})", nullptr, nullptr},
        ManifestCase{"other_platform_only",
                     R"({"version":"1.4.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})", nullptr,
                     "release manifest has no package for this platform: linux-x86_64"},
        ManifestCase{"no_version", R"({"url":"u","signature":"s"})", nullptr,
                     "release manifest could not be read: missing field `version`"},
        ManifestCase{"bad_version", R"({"version":"four"})", nullptr,
                     "release manifest could not be read: `four` is not a semantic version"},
        ManifestCase{"bad_pub_date", R"({"version":"1.4.0","pub_date":"yesterday","url":"u","signature":"s"})", nullptr,
                     "release manifest could not be read: `yesterday` is not an RFC 3339"},
        ManifestCase{"no_package", R"({"version":"1.4.0"})", nullptr, "release manifest could not be read: neither"},
        ManifestCase{"not_json", "<html>", nullptr, "release manifest could not be read"}),
    [](const auto& info) { return std::string(info.param.name); });

// The flow, the hook and the harness's answer, as the commands see them.
class Flow : public ::testing::Test {
protected:
    // Attaching the live updater first removes the built-in preview record, so these tests start
    // with nothing available. The hook captures this fixture, which works because the slot is a
    // member and does not outlive it.
    Flow() {
        flow.attach_live_updater();
        hook.store([this] { ++fired; });
    }
    wire::CommandResult<UpdateStatusResp> status() { return update_status_body(flow, hook, runs); }
    wire::CommandResult<UpdateIntentResp> intent(UpdateIntentDto i) {
        return update_submit_intent_body(flow, hook, runs, {i});
    }

    UpdateFlow flow;
    InstallHook hook;
    int fired = 0;
    // Read by the run lookup each time a command asks, so a change takes effect at the next
    // command and does nothing by itself.
    bool active = false;
    std::optional<wire::IpcErrorDto> lookup_error;
    // An error set in lookup_error wins over the value of active, which lets a test break the
    // lookup for a while and then repair it.
    RunActivity runs = [this]() -> wire::CommandResult<bool> {
        if (lookup_error) return std::unexpected(*lookup_error);
        return active;
    };
};

// A flow without a live updater offers a fixed preview release marked offlineOnly; attaching the
// updater drops that record and turns liveUpdaterEnabled on. The hook slot stays empty throughout.
TEST(FlowStart, HoldsThePreviewRecordUntilTheLiveUpdaterIsAttached) {
    UpdateFlow flow;
    InstallHook hook;
    const RunActivity none = [] { return wire::CommandResult<bool>(false); };
    auto before = update_status_body(flow, hook, none);
    ASSERT_TRUE(before);
    // Comparing the whole text pins field names, field order and the use of null for absent
    // values, so a change to the wire format shows up here.
    EXPECT_EQ(
        wire::to_json(*before),
        R"({"available":{"version":"0.1.1-offline-preview","title":"Update ready","summary":"A local validation update is available for offline testing.","changes":["Local app and DMG packaging can be built for developer validation.","Update prompts wait for active runs before starting idle installs.","Signing, notarization, update keys, and publication remain human-gated."],"offlineOnly":true},"pendingIntent":null,"flowStarted":false,"activeRuns":false,"liveUpdaterEnabled":false,"installFailure":null,"uiState":"success"})");
    // Without a hook, starting only marks the flow started.
    auto started = update_submit_intent_body(flow, hook, none, {UpdateIntentDto::Now});
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->status.flow_started);

    // A second flow is needed because the first has already started and would report flowStarted
    // as true.
    UpdateFlow fresh;
    fresh.attach_live_updater();
    auto after = update_status_body(fresh, hook, none);
    ASSERT_TRUE(after);
    EXPECT_EQ(
        wire::to_json(*after),
        R"({"available":null,"pendingIntent":null,"flowStarted":false,"activeRuns":false,"liveUpdaterEnabled":true,"installFailure":null,"uiState":"success"})");
}

// Follows one whileIdle intent through its life: it is stored while a run is active, survives a
// status call that still sees the run, and is released by the first status call that does not.
TEST_F(Flow, WhileIdleWaitsForActiveRunsThenTheNextStatusFiresOnce) {
    active = true;
    auto waiting = intent(UpdateIntentDto::WhileIdle);
    ASSERT_TRUE(waiting);
    // The two uiState values differ on purpose: the inner one describes the flow, which is waiting
    // on a run, while the outer one says that the submission itself succeeded.
    EXPECT_EQ(
        wire::to_json(*waiting),
        R"({"intent":"whileIdle","outcome":"pendingIdle","status":{"available":null,"pendingIntent":"whileIdle","flowStarted":false,"activeRuns":true,"liveUpdaterEnabled":true,"installFailure":null,"uiState":"running"},"uiState":"success"})");
    EXPECT_EQ(fired, 0);
    auto still = status();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pending_intent, UpdateIntentDto::WhileIdle);
    EXPECT_EQ(still->ui_state, wire::UiStateDto::Running);
    EXPECT_EQ(fired, 0);

    // Ending the run does not fire anything yet; the release happens inside the next status call,
    // so the page has to keep asking.
    active = false;
    auto released = status();
    ASSERT_TRUE(released);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(released->pending_intent);
    EXPECT_TRUE(released->flow_started);
    // The release is spent: with no intent pending any more, another idle status leaves the count
    // at 1.
    ASSERT_TRUE(status());
    EXPECT_EQ(fired, 1);
}

// One command of a scenario. The active flag is set before the call and the remaining values are
// compared after it; fired_after is the running total since the start of the scenario, not the
// firings of this step.
struct Step {
    enum Op { Status, Now, WhileIdle } op;
    bool active;
    int fired_after;
    bool started_after;
    bool pending_after;
    // Checked for the two intents and ignored for Status. An intent row that leaves it out fails,
    // since an empty optional never equals an outcome.
    std::optional<UpdateIntentOutcomeDto> outcome = std::nullopt;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

// Flow already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FlowRules : public Flow, public ::testing::WithParamInterface<Scenario> {};

// The steps share one flow, so each builds on the state left by those before it, and every
// scenario gets a new fixture. A command that fails ends the test, while a wrong value is reported
// with its step index and the run goes on.
TEST_P(FlowRules, FollowTheIntentAndIdleReleaseRules) {
    int index = 0;
    for (const auto& step : GetParam().steps) {
        active = step.active;
        bool started_now = false;
        bool pending_now = false;
        if (step.op == Step::Status) {
            auto r = status();
            ASSERT_TRUE(r);
            started_now = r->flow_started;
            pending_now = r->pending_intent.has_value();
        } else {
            auto r = intent(step.op == Step::Now ? UpdateIntentDto::Now : UpdateIntentDto::WhileIdle);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->outcome, step.outcome) << "step " << index;
            started_now = r->status.flow_started;
            pending_now = r->status.pending_intent.has_value();
        }
        EXPECT_EQ(fired, step.fired_after) << "step " << index;
        EXPECT_EQ(started_now, step.started_after) << "step " << index;
        EXPECT_EQ(pending_now, step.pending_after) << "step " << index;
        ++index;
    }
}

constexpr auto kPending = UpdateIntentOutcomeDto::PendingIdle;
constexpr auto kStarted = UpdateIntentOutcomeDto::StartedOffline;

// Now does not wait for runs, but a started flow does not fire again: the first scenario submits
// it twice and stays at 1. A start does not stop a later whileIdle from being stored either. In
// the fourth scenario Now fires (1), whileIdle during a run becomes pending although the flow has
// started, and the idle status then clears it with the count still at 1. Status alone, with
// nothing pending, never starts the flow in these rows.
INSTANTIATE_TEST_SUITE_P(Table, FlowRules,
                         ::testing::Values(Scenario{"now_with_runs_fires_at_once_and_only_once",
                                                    {{Step::Now, true, 1, true, false, kStarted},
                                                     {Step::Now, false, 1, true, false, kStarted}}},
                                           Scenario{"while_idle_without_runs_is_like_now",
                                                    {{Step::WhileIdle, false, 1, true, false, kStarted}}},
                                           Scenario{"now_after_pending_clears_it",
                                                    {{Step::WhileIdle, true, 0, false, true, kPending},
                                                     {Step::Now, true, 1, true, false, kStarted},
                                                     {Step::Status, false, 1, true, false}}},
                                           Scenario{"while_idle_after_start_waits_then_clears_silently",
                                                    {{Step::Now, false, 1, true, false, kStarted},
                                                     {Step::WhileIdle, true, 1, true, true, kPending},
                                                     {Step::Status, false, 1, true, false}}},
                                           Scenario{"status_with_nothing_pending_changes_nothing",
                                                    {{Step::Status, false, 0, false, false},
                                                     {Step::Status, true, 0, false, false}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed lookup must leave the flow as it was. With active already false, the failing status
// would otherwise have released the intent.
TEST_F(Flow, ARunLookupFailurePassesThroughAndKeepsTheIntentPending) {
    active = true;
    ASSERT_TRUE(intent(UpdateIntentDto::WhileIdle));
    active = false;
    lookup_error = wire::IpcErrorDto::internal("harness controller error: gone");
    EXPECT_EQ(status().error(), *lookup_error);
    // Now needs the lookup too, even though it would not wait for runs, and when it fails it
    // neither fires nor replaces the pending intent. The final count of 1 covers both failed
    // calls.
    EXPECT_EQ(intent(UpdateIntentDto::Now).error(), *lookup_error);
    lookup_error.reset();
    auto r = status();
    ASSERT_TRUE(r);
    EXPECT_EQ(fired, 1);  // the pending intent survived and is released now
}

// An exception that leaves a with_state callback reaches the caller and also marks the state as
// poisoned. From then on both commands answer with an error instead of acting on state that may be
// half changed.
TEST_F(Flow, APoisonedFlowFailsBothCommandsAndFiresNothing) {
    EXPECT_THROW((void)flow.with_state([](UpdateFlowState&) -> int { throw std::runtime_error("inside"); }),
                 std::runtime_error);
    EXPECT_EQ(status().error(), wire::IpcErrorDto::internal("updater state poisoned"));
    EXPECT_EQ(intent(UpdateIntentDto::Now).error(), wire::IpcErrorDto::internal("updater state poisoned"));
    EXPECT_EQ(fired, 0);
}

// Recording a failure takes back flow_started, which would otherwise hold back a second Now. The
// next intent therefore fires again, giving a count of 2, and clears the failure text from the
// status.
TEST_F(Flow, AFailedAttemptIsShownAndALaterIntentTriesAgain) {
    ASSERT_TRUE(intent(UpdateIntentDto::Now));
    flow.record_install_failure("update signature does not match the package");
    auto shown = status();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->flow_started);
    EXPECT_EQ(shown->install_failure, "update signature does not match the package");
    auto again = intent(UpdateIntentDto::Now);
    ASSERT_TRUE(again);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(again->status.install_failure);
}

// fire() keeps the exception to itself, and the slot is dead afterwards: the second fire() does
// not reach the hook, so calls stays at 1.
TEST(InstallHookSlot, AThrowingHookPoisonsTheSlotSilently) {
    InstallHook hook;
    int calls = 0;
    hook.store([&] {
        ++calls;
        throw std::runtime_error("hook");
    });
    hook.fire();
    hook.fire();
    EXPECT_EQ(calls, 1);
    // Storing a new hook does not revive a poisoned slot; had it run, calls would be 11.
    hook.store([&] { calls += 10; });
    hook.fire();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hook.holds_hook());
}

// The two commands through the dispatcher, as the page calls them.
class UpdateCommands : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and the dispatcher is built from the registry,
    // the tasks and the runtime, so it has to stay last.
    ipc::CommandRegistry registry = app::command_registry();
    ipc::TaskRuntime tasks{2};
    // The update commands need the flow and the hook slot, so both are set here. The slot is left
    // empty, so a submitted intent marks the flow started and installs nothing.
    std::shared_ptr<runtime::AppRuntime> runtime = [] {
        auto built = std::make_shared<runtime::AppRuntime>();
        built->update_flow = std::make_shared<UpdateFlow>();
        built->install_hook = std::make_shared<InstallHook>();
        return built;
    }();
    ipc::Dispatcher dispatcher{registry, tasks, ipc::AppHandle(ipc::EventHub::create(), {}), runtime};
};

// No live updater is attached in this fixture, so the status carries the built-in preview record.
TEST_F(UpdateCommands, StatusReportsThePreviewBeforeSetup) {
    auto out = testing::call(dispatcher, "update_status", json("{}"));
    ASSERT_TRUE(out.resolved) << out.json();
    EXPECT_EQ(out.value.find("available")->find("version")->as_string(), "0.1.1-offline-preview");
    EXPECT_FALSE(out.value.find("liveUpdaterEnabled")->as_bool());
}

// req is raw JSON text pasted in as the value of the "req" key, so a case can send any shape. The
// intent is read just for accepted cases.
struct DecodeCase {
    const char* req;
    const char* rejection;  // nullptr: accepted
    const char* intent = nullptr;
};

class UpdateIntentDecoding : public UpdateCommands, public ::testing::WithParamInterface<DecodeCase> {};

// A refused argument still counts as dispatched, because the command was found; it is resolved
// that turns false.
TEST_P(UpdateIntentDecoding, AcceptsTheTwoFormsAndRefusesTheRest) {
    const auto& c = GetParam();
    auto out = testing::call(dispatcher, "update_submit_intent", json(std::string(R"({"req":)") + c.req + "}"));
    ASSERT_TRUE(out.dispatched);
    if (c.rejection != nullptr) {
        EXPECT_FALSE(out.resolved);
        EXPECT_EQ(out.json(),
                  std::string("\"invalid args `req` for command `update_submit_intent`: ") + c.rejection + "\"");
        // The body did not run: the flow is untouched.
        EXPECT_FALSE(runtime->update_flow->with_state([](auto& s) { return s.flow_started; }).value());
        return;
    }
    ASSERT_TRUE(out.resolved) << out.json();
    EXPECT_EQ(out.value.find("intent")->as_string(), c.intent);
    // No run is active in this runtime, so whileIdle starts at once and gives the same outcome as
    // now.
    EXPECT_EQ(out.value.find("outcome")->as_string(), "startedOffline");
    EXPECT_TRUE(out.value.find("status")->find("flowStarted")->as_bool());
}

// The request may be an object, whose unknown keys are ignored, or an array with exactly one
// element. The intent itself may be a string or a map such as {"now":null}, and its spelling is
// case-sensitive. The messages are compared in full, so their wording is part of the contract.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateIntentDecoding,
    ::testing::Values(DecodeCase{R"({"intent":"now","note":"x"})", nullptr, "now"},
                      DecodeCase{R"(["whileIdle"])", nullptr, "whileIdle"},
                      DecodeCase{R"({"intent":{"now":null}})", nullptr, "now"},
                      DecodeCase{"{}", "missing field `intent`"},
                      DecodeCase{R"({"intent":"later"})", "unknown variant `later`, expected `now` or `whileIdle`"},
                      DecodeCase{R"({"intent":"Now"})", "unknown variant `Now`, expected `now` or `whileIdle`"},
                      DecodeCase{R"({"intent":1})", "invalid type: integer `1`, expected string or map"},
                      DecodeCase{"[]", "invalid length 0, expected struct UpdateIntentReq with 1 element"},
                      DecodeCase{R"(["now","now"])", "invalid length 2, expected fewer elements in array"},
                      DecodeCase{"true", "invalid type: boolean `true`, expected struct UpdateIntentReq"}));

// Leaving out req altogether gives a different message from a req that does not decode: it names
// the missing key and repeats the command.
TEST_F(UpdateCommands, SubmitWithoutReqIsRefused) {
    auto out = testing::call(dispatcher, "update_submit_intent", json("{}"));
    EXPECT_FALSE(out.resolved);
    EXPECT_EQ(
        out.json(),
        R"("invalid args `req` for command `update_submit_intent`: command update_submit_intent missing required key req")");
}

}  // namespace
}  // namespace tavrins::app::self_update
