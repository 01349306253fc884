// The window front door's parts that need no display: the page wire, the
// saved window state, the menu and the open dialog's options.
#include <fstream>

#include <gtest/gtest.h>
#include <asio/thread_pool.hpp>

#include "call_helpers.hpp"
#include "shell/app_menu.hpp"
#include "shell/native_dialog.hpp"
#include "shell/window_messages.hpp"
#include "shell/window_state.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::shell {
namespace {

namespace fs = std::filesystem;
using testing::json;

using testing::TempDir;

// ---- the page wire --------------------------------------------------------

TEST(WindowCall, ReadsIdCommandAndArgs) {
    // The args come back whole, with the req wrapper still around the fields, so unwrapping it is
    // left to the code that runs the command.
    auto call = parse_window_call(R"({"id":7,"cmd":"workspace_get","args":{"req":{"workspaceId":"w"}}})");
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "workspace_get");
    EXPECT_EQ(call->args, json(R"({"req":{"workspaceId":"w"}})"));
}

TEST(WindowCall, WithoutCommandIsAnEmptyNameTheBridgeRefuses) {
    // The id is usable, so a wrong cmd is no parse error: the number 42 turns into an empty name
    // and the call can still be answered under id 3. Absent args read as null.
    auto call = parse_window_call(R"({"id":3,"cmd":42})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->command, "");
    EXPECT_TRUE(call->args.is_null());
}

TEST(WindowCall, WithoutAUsableIdCannotBeAnswered) {
    // Each text fails on its own ground: not JSON, not an object, no id, then a negative, a quoted
    // and a fractional id. Only a non-negative whole number will do, and it is not converted from
    // a string.
    for (const char* text : {"", "[1]", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
                             R"({"id":1.5,"cmd":"x"})"}) {
        EXPECT_FALSE(parse_window_call(text).has_value()) << text;
    }
}

// A file's text in the call's arguments is the message's own memory, not a copy.
TEST(WindowCall, KeepsALongTextInTheMessagesMemory) {
    // The length matters: a string this long lives on the heap, so moving it passes the buffer on.
    // A short one could sit inside the string object and change its address with every move.
    std::string message =
        R"({"id":1,"cmd":"draft_reimport_docx","args":{"req":{"docxBase64":")" + std::string(100'000, 'Q') + R"("}}})";
    // Taken before the move. The check below compares with the buffer's first byte, not with the
    // place behind the JSON prefix where the text stood, so the text has to end up at the front of
    // that same buffer.
    const char* memory = message.data();
    auto call = parse_window_call(std::move(message));
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->args.find("req")->find("docxBase64")->as_string().data(), memory);
}

TEST(WindowScripts, CarryValuesAsJsonOnly) {
    // The quote would end a script string, and U+2028 and U+2029 count as line ends in older
    // JavaScript, so all three must come out escaped. The closing script tag passes unchanged.
    const wire::Value hostile(std::string("\");alert(1);//\u2028\u2029</script>"));
    EXPECT_EQ(settle_script(9, false, hostile),
              "window.__tavrinsBridge&&window.__tavrinsBridge.settle(9,false,"
              "\"\\\");alert(1);//\\u2028\\u2029</script>\");");
    // A kept answer, already written, settles exactly as its value would.
    EXPECT_EQ(settle_written_script(9, wire::to_compact_json(hostile)), settle_script(9, true, hostile));
    // A null payload is still written out, so the page's emit gets two arguments every time.
    EXPECT_EQ(emit_script("menu:open-settings", wire::Value(nullptr)),
              "window.__tavrinsBridge&&window.__tavrinsBridge.emit(\"menu:open-settings\",null);");
    // The event name needs the same escaping as the payload. Here the name holds the real U+2028
    // character, while the payload's U+2029 is a JSON escape that is decoded first and has to be
    // escaped again on the way out.
    EXPECT_EQ(emit_script("a\"b\u2028", json(R"({"k":"\u2029"})")),
              "window.__tavrinsBridge&&window.__tavrinsBridge.emit(\"a\\\"b\\u2028\",{\"k\":\"\\u2029\"});");
}

// ---- the saved window state -----------------------------------------------

TEST(WindowStateFile, RoundTripsAndKeepsOtherWindows) {
    TempDir dir;
    // Not created here, so writing the states has to make the folder itself.
    const fs::path folder = dir.path() / "app";
    const fs::path file = folder / ".window-state.json";
    // The values go by position, the fifth being prev_x, which the text check below finds as 40. A
    // position may be negative, unlike a width.
    const WindowStates states{{"main", WindowState{1000, 700, -20, 30, 40, 50, true, true, false, false}},
                              {"other", WindowState{}}};
    ASSERT_TRUE(write_window_states(folder, states).has_value());
    EXPECT_EQ(read_window_states(folder), states);
    EXPECT_FALSE(fs::exists(folder / ".window-state.json.tmp"));

    const std::string text = testing::read_file(file);
    // The round trip alone would pass with any key names or layout; these two checks fix the
    // names, the two-space indent and width as the first key.
    EXPECT_NE(text.find("\n  \"main\": {\n    \"width\": 1000,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"prev_x\": 40"), std::string::npos) << text;
}

TEST(WindowStateFile, MissingOrUnreadableMeansNoSavedState) {
    TempDir dir;
    const fs::path file = dir.path() / ".window-state.json";
    EXPECT_TRUE(read_window_states(dir.path()).empty());
    // In the last text everything but the width of -1 is well formed, so a single bad field is
    // enough to drop the entry. Missing fields are not filled with defaults either.
    for (const char* text : {"", "{", "[]", R"({"main":{"width":1}})",
                             R"({"main":{"width":-1,"height":1,"x":0,)"
                             R"("y":0,"prev_x":0,"prev_y":0,"maximized":)"
                             R"(false,"visible":true,"decorated":true,)"
                             R"("fullscreen":false}})"}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read back.
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_TRUE(read_window_states(dir.path()).empty()) << text;
    }
}

TEST(WindowStateFile, UnwritableFolderIsAnError) {
    TempDir dir;
    // A plain file in the folder's place fails for every user, where permission bits would not
    // stop root.
    std::ofstream(dir.path() / "blocker") << "a file where the folder should be";
    auto written = write_window_states(dir.path() / "blocker", {});
    EXPECT_FALSE(written.has_value());
}

// ---- the menu -------------------------------------------------------------

TEST(AppMenu, HoldsFiveSubmenusWithTheProgramsOwnItems) {
    const auto menu = build_app_menu(build_generated_context(AssetTable::embedded()).package);
    std::vector<std::string> titles;
    for (const auto& s : menu.submenus) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"tavrins", "File", "Edit", "View", "Window"}));
    EXPECT_EQ(menu.about_name, "tavrins");
    EXPECT_EQ(menu.about_version, "0.2.1");

    using K = MenuItemKind;
    std::vector<K> kinds;
    for (const auto& item : menu.submenus[0].items) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::about, K::plain, K::separator, K::plain, K::separator, K::quit}));
    const auto& check = menu.submenus[0].items[1];
    const auto& settings = menu.submenus[0].items[3];
    EXPECT_EQ(check.id, "check-updates");
    EXPECT_EQ(check.label, "Check for Updates");
    EXPECT_EQ(check.accelerator, "");
    EXPECT_EQ(settings.id, "settings");
    // The three bytes are the UTF-8 form of the single ellipsis character, not three dots.
    EXPECT_EQ(settings.label, "Settings\xE2\x80\xA6");
    EXPECT_EQ(settings.accelerator, "CmdOrCtrl+,");
}

// One menu id and what it must cause: the events as "name payload" texts in order, and the number
// of update checks.
struct MenuCase {
    const char* id;
    std::vector<std::string> events;
    int checks;
    bool update_check_wired = true;  // without it "check-updates" must do nothing, not call an empty slot
};

class MenuEvent : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuEvent, DoesWhatTheItemSays) {
    auto hub = ipc::EventHub::create();
    std::mutex mutex;
    std::vector<std::string> seen;
    // The handler is given a pool, so events and checks may come from its thread; hence the lock
    // here and the atomic counter below.
    auto subscription = hub->subscribe([&](std::string_view name, const wire::Value& payload) {
        std::lock_guard lock(mutex);
        seen.push_back(std::string(name) + " " + wire::to_compact_json(payload));
    });
    std::atomic<int> checks{0};
    asio::thread_pool pool(1);
    MenuActions actions;
    if (GetParam().update_check_wired) actions.check_for_updates = [&] { ++checks; };
    handle_app_menu_event(GetParam().id, ipc::AppHandle(hub, {}), actions, pool);
    // Waits for whatever the handler posted. Without it the checks below could run too early and
    // read the list while it is being filled.
    pool.join();
    EXPECT_EQ(seen, GetParam().events);
    EXPECT_EQ(checks.load(), GetParam().checks);
}

// Ids match exactly: a capital letter or a trailing space makes them unknown, and an unknown id
// does nothing.
INSTANTIATE_TEST_SUITE_P(Ids, MenuEvent,
                         ::testing::Values(MenuCase{"settings", {"menu:open-settings null"}, 0},
                                           MenuCase{"check-updates", {}, 1}, MenuCase{"check-updates", {}, 0, false},
                                           MenuCase{"Settings", {}, 0}, MenuCase{"settings ", {}, 0},
                                           MenuCase{"", {}, 0}));

// ---- the open dialog ------------------------------------------------------

TEST(OpenDialog, ReadsThePagesOptions) {
    // Unusable extensions, the empty one and the number, are dropped, leaving "sh". The second
    // filter has none to offer and goes entirely, so one filter remains of two.
    const auto options = parse_open_dialog_options(json(
        R"({"title":"Choose project folder","directory":true,"multiple":false,"defaultPath":"/home/u",
            "filters":[{"name":"Executables","extensions":["", "sh", 3]},{"name":"none","extensions":[]}]})"));
    EXPECT_EQ(options.title, "Choose project folder");
    EXPECT_TRUE(options.directory);
    EXPECT_FALSE(options.multiple);
    EXPECT_EQ(options.default_path, std::optional<std::string>("/home/u"));
    ASSERT_EQ(options.filters.size(), 1u);
    EXPECT_EQ(options.filters[0].extensions, std::vector<std::string>{"sh"});

    // A value of the wrong type counts as absent: "yes" does not switch directory on. Options that
    // are null altogether give the defaults too.
    const auto defaults = parse_open_dialog_options(json(R"({"directory":"yes","title":5})"));
    EXPECT_FALSE(defaults.directory);
    EXPECT_EQ(defaults.title, "");
    EXPECT_FALSE(parse_open_dialog_options(wire::Value(nullptr)).multiple);
}

TEST(OpenDialog, AnswersNullOnePathOrAList) {
    OpenDialogOptions single;
    OpenDialogOptions several;
    several.multiple = true;
    // No chosen path gives null in both modes, so a page that asked for several must expect null
    // rather than an empty list.
    EXPECT_EQ(open_dialog_answer(single, {}), wire::Value(nullptr));
    EXPECT_EQ(open_dialog_answer(several, {}), wire::Value(nullptr));
    EXPECT_EQ(open_dialog_answer(single, {"/a"}), wire::Value("/a"));
    EXPECT_EQ(open_dialog_answer(several, {"/a", "/b"}), json(R"(["/a","/b"])"));
}

}  // namespace
}  // namespace tavrins::shell
