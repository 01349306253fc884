// The last edges of a stop of the serve front door: a connection that waits
// for a request when the stop ends, a call still under way when its grace
// runs out, and what such a call leaves for the next start.
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "held_connection.hpp"
#include "ipc/registry.hpp"
#include "shell/access_table.hpp"
#include "shell/serve_front_door.hpp"
#include "tavrins/testing/files.hpp"
#include "tavrins/testing/served_program.hpp"
#include "tavrins/testing/temp_dir.hpp"

namespace tavrins::shell {
namespace {

namespace fs = std::filesystem;

// A call whose command runs until the test lets it end.
struct HeldCall {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

HeldCall* held_call = nullptr;

void runs_until_released(const ipc::CommandContext&, ipc::Invocation& call) {
    held_call->entered.set_value();
    held_call->released.wait();
    call.resolved(std::make_shared<const std::string>(R"("finished")"));
}

using testing::HeldConnection;

// Short enough to wait out; the linger still longer than a loopback write.
DoorLimits short_stop() {
    DoorLimits limits;
    limits.stop_grace = std::chrono::milliseconds(1'000);
    limits.stop_linger = std::chrono::milliseconds(100);
    return limits;
}

class Stopping : public ::testing::Test {
protected:
    void SetUp() override {
        held_call = &held;
        auto bound = door.bind(0);
        ASSERT_TRUE(bound.has_value());
        port = *bound;
        server = std::thread([this] { door.run(); });
        // Serving: a stop that came before would make it serve nothing.
        HeldConnection first(port);
        ASSERT_TRUE(first.send_text(fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port)));
        ASSERT_FALSE(first.take_answer().empty());
    }
    void TearDown() override {
        held.release.set_value();
        stop_serving();
        // The command's task ends before what it waits on goes.
        tasks.join();
        held_call = nullptr;
    }

    // Stops the door as a stop signal does, and waits until it has ended.
    void stop_serving() {
        door.stop();
        if (server.joinable()) server.join();
    }

    [[nodiscard]] std::string invoke(std::string_view command) const {
        const auto body = fmt::format(R"({{"cmd":"{}","args":{{}},"window":"main"}})", command);
        return fmt::format(
            "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tavrins-Token: {}\r\nContent-Length: "
            "{}\r\n\r\n{}",
            port, token, body.size(), body);
    }

    HeldCall held;
    ipc::CommandRegistry registry =
        ipc::CommandRegistry::from_table({{"held_call", ipc::ParamShape::none, &runs_until_released}});
    ipc::TaskRuntime tasks{2};
    std::shared_ptr<ipc::EventHub> events = ipc::EventHub::create();
    ipc::Dispatcher dispatcher{registry, tasks, ipc::AppHandle(events, {}), std::make_shared<runtime::AppRuntime>()};
    InterfaceAccessTable access = build_interface_access_table();
    PageBridge bridge{access, dispatcher,
                      [](const wire::Value&, ipc::Settle settle) { settle(false, wire::Value("no dialogs here")); }};
    AssetTable assets{{}, {}, {}};
    std::string token = "0123456789abcdef";
    ServeFrontDoor door{assets, bridge, events, token, short_stop()};
    std::uint16_t port = 0;
    std::thread server;
};

// Where a connection stands when a stop that owes nothing ends: after its
// answer, kept for the next request; or with a head begun and not ended.
enum class Waiting : std::uint8_t { KeptAfterAnAnswer, WithAHeadBegun };

class StoppingWaits : public Stopping, public ::testing::WithParamInterface<Waiting> {};

// The connection is answered 503 before it closes, so that a request its
// client sends as the stop ends, or had begun to send, finds an answer and
// never a connection closed with no byte back.
TEST_P(StoppingWaits, IsAnswered503BeforeItCloses) {
    HeldConnection client(port);
    ASSERT_TRUE(client.connected());
    if (GetParam() == Waiting::KeptAfterAnAnswer) {
        ASSERT_TRUE(client.send_text(invoke("plugin:event|unlisten")));
        const auto first = client.take_answer();
        ASSERT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
        ASSERT_NE(first.find("Keep-Alive: "), std::string::npos) << first;
    } else {
        ASSERT_TRUE(client.send_text(fmt::format("POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port)));
    }
    stop_serving();
    const auto last = client.take_answer();
    EXPECT_TRUE(last.starts_with("HTTP/1.1 503 ")) << last;
    EXPECT_NE(last.find("Connection: close\r\n"), std::string::npos) << last;
    EXPECT_TRUE(last.ends_with("\r\n\r\nshutting down")) << last;
    EXPECT_TRUE(client.ended_by_server());
    EXPECT_EQ(client.received(), "");
    EXPECT_TRUE(door.unanswered_calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Edges, StoppingWaits, ::testing::Values(Waiting::KeptAfterAnAnswer, Waiting::WithAHeadBegun));

// A call whose task outlasts the grace is told that the program stopped
// before answering it, and is still named as unanswered.
TEST_F(Stopping, ACallCutAtTheGraceIsAnswered503SayingSo) {
    HeldConnection client(port);
    ASSERT_TRUE(client.send_text(invoke("held_call")));
    held.entered.get_future().wait();
    stop_serving();
    const auto last = client.take_answer();
    EXPECT_TRUE(last.starts_with("HTTP/1.1 503 ")) << last;
    EXPECT_NE(last.find("Connection: close\r\n"), std::string::npos) << last;
    EXPECT_TRUE(
        last.ends_with("\r\n\r\ntavrins stopped before this call was answered; its next start finishes or "
                       "undoes what the call began"))
        << last;
    EXPECT_TRUE(client.ended_by_server());
    EXPECT_EQ(client.received(), "");
    EXPECT_EQ(door.unanswered_calls(), std::vector<std::string>{"held_call"});
}

// The end of a stop's grace ends the process with the calls still under way
// where they stand, as a kill does: a create cut there leaves no half-made
// workspace for the next start, which sweeps what it began, and the same
// create then succeeds.
TEST(StoppedCreate, LeavesNothingHalfMadeAfterTheNextStart) {
    testing::TempDir dir;
    const fs::path source = dir.path() / "matter";
    for (int i = 0; i < 1000; ++i)
        testing::write_file(source / fmt::format("d{}", i % 10) / fmt::format("f{}.txt", i), "x");
    const fs::path data_home = dir.path() / "data";
    const fs::path workspaces = data_home / "com.tavrins.matterdesk" / "workspace-store" / "workspaces";
    const auto create = fmt::format(R"(["ws","Matter","{}"])", source.string());
    const auto draft_begun = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(workspaces, ec))
            if (entry.path().filename().string().starts_with(".tavrins-draft-")) return true;
        return false;
    };
    {
        testing::ServedProgram cut(TAVRINS_BIN, data_home, dir.path() / "home");
        std::thread page([&] { (void)cut.call("workspace_create", create); });
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!draft_begun() && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(draft_begun()) << "the create never began its copy; see " << cut.log();
        cut.end();
        page.join();
    }
    // Cut half-way: its draft, or its claim on the name, is still there.
    ASSERT_TRUE(draft_begun() || fs::exists(workspaces / "ws" / ".tavrins-claim"));

    testing::ServedProgram next(TAVRINS_BIN, data_home, dir.path() / "home");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(workspaces)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(next.call("workspace_list", "null"), R"({"resolved":{"workspaces":[],"uiState":"success"}})");
    EXPECT_TRUE(next.call("workspace_create", create).starts_with(R"({"resolved":)")) << next.log();
}

}  // namespace
}  // namespace tavrins::shell
