/*
 * Starts a front door on a local port and talks to it over HTTP, as a browser page would. An
 * invoke request must first pass the checks on token, origin, host and body, which answer with an
 * HTTP error status; after that the bridge applies the access table and passes admitted commands
 * on, and the outcome comes back with status 200 as resolved or rejected. The event stream is a
 * separate route fed by the shared event hub. The fixture runs the server on its own thread, so
 * stopping it must come before joining.
 */
#include "shell/serve_front_door.hpp"

#include <brotli/encode.h>

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "ipc/auth.hpp"

namespace tavrins::shell {
namespace {

// The buffer starts at the largest size the encoder may need; size goes in as that capacity and
// comes back as the bytes written, which the resize then cuts to.
std::string brotli(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

constexpr std::string_view kPage = "<!doctype html><html lang=\"de\"><div id=\"root\"></div></html>";

class Served : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port, so parallel test runs do not collide. Binding
        // before the thread starts means the real port is known when the client is built.
        auto bound = door.bind(0);
        ASSERT_TRUE(bound.has_value());
        port = *bound;
        server = std::thread([this] { door.run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
        client_->set_read_timeout(10);
        // Polls until the server answers, pausing 10 ms between up to 200 tries. Running out of
        // tries is not reported here; the test's own first request would then fail.
        for (int i = 0; i < 200 && !client_->Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // stop() makes run() return, and without it the join would wait forever. The joinable check
    // covers a setup that ended at the failed bind, before a thread existed.
    void TearDown() override {
        door.stop();
        if (server.joinable()) server.join();
    }

    // The origin has to carry the port that was actually bound, so it can be built no earlier than
    // after setup.
    httplib::Headers headers(std::string token_value) const {
        return {{"X-Tavrins-Token", std::move(token_value)}, {"Origin", fmt::format("http://127.0.0.1:{}", port)}};
    }
    httplib::Result post(std::string_view body, httplib::Headers h) {
        return client_->Post("/__bridge/invoke", h, std::string(body), "application/json");
    }

    // Declaration order matters from here on: the dispatcher, the bridge and the door are each
    // built from members listed above them.
    AssetTable assets{{{"/index.html", brotli(kPage), kPage.size()}}, {}, {}};
    ipc::CommandRegistry registry = ipc::CommandRegistry::build();
    ipc::TaskRuntime tasks{2};
    std::shared_ptr<ipc::EventHub> events = ipc::EventHub::create();
    ipc::Dispatcher dispatcher{registry, tasks, ipc::AppHandle(events, {}), std::make_shared<runtime::AppRuntime>()};
    InterfaceAccessTable access = build_interface_access_table();
    // Stands in for the native dialogs and rejects at once, so an admitted dialog command can be
    // told from a refused one by its text.
    PageBridge bridge{access, dispatcher,
                      [](const wire::Value&, ipc::Settle settle) { settle(false, wire::Value("no dialogs here")); }};
    std::string token = "0123456789abcdef";
    ServeFrontDoor door{assets, bridge, events, token};
    std::uint16_t port = 0;
    std::thread server;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(Served, ServesThePageWithoutAPolicyHeader) {
    auto res = client_->Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, kPage);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_FALSE(res->has_header("Content-Security-Policy"));
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), fmt::format("http://127.0.0.1:{}", port));
}

struct InvokeCase {
    const char* body;
    const char* reply;
};

class ServedInvoke : public Served, public ::testing::WithParamInterface<InvokeCase> {};

// A rejected command still answers 200; the outcome is in the body, and other statuses are left to
// requests refused before dispatch.
TEST_P(ServedInvoke, AnswersResolvedOrRejected) {
    auto res = post(GetParam().body, headers(token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, GetParam().reply);
}

// An unknown plain command passes the access check and fails later as "not found", while a plugin
// command without a grant is stopped with the ACL text. Opening a dialog is refused for window
// "other" but reaches the dialog handler for "main".
INSTANTIATE_TEST_SUITE_P(
    Table, ServedInvoke,
    ::testing::Values(
        InvokeCase{R"({"cmd":"no_such_command","args":{},"window":"main"})", R"({"rejected":"Command no_such_command not found"})"},
        InvokeCase{R"({"cmd":"plugin:event|emit","args":{},"window":"main"})",
                   R"({"rejected":"Command plugin:event|emit not allowed by ACL"})"},
        InvokeCase{R"({"cmd":"plugin:dialog|open","args":{},"window":"other"})",
                   R"({"rejected":"Command plugin:dialog|open not allowed by ACL"})"},
        InvokeCase{R"({"cmd":"plugin:event|unlisten","args":{"event":"x","eventId":1},"window":"main"})",
                   R"({"resolved":null})"},
        InvokeCase{R"({"cmd":"plugin:dialog|open","args":{"options":{}},"window":"main"})",
                   R"({"rejected":"no dialogs here"})"}));

TEST_F(Served, RunsARealCommand) {
    auto res = post(R"({"cmd":"auth_session_boundary","args":null,"window":"main"})", headers(token));
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->body.starts_with(R"({"resolved":{"localActivePrincipal":{"localUserId":"local:default")")) << res->body;
}

// Each refusal has its own status: 401 for a missing or wrong token, 403 for a foreign origin or
// host even with the right token, and 400 for a body that is not JSON. The event route takes its
// token from the query instead of a header.
TEST_F(Served, RefusesBeforeDispatch) {
    const std::string body = R"({"cmd":"auth_session_boundary","args":null})";
    auto no_token = client_->Post("/__bridge/invoke", std::string(body), "application/json");
    ASSERT_TRUE(no_token);
    EXPECT_EQ(no_token->status, 401);
    EXPECT_EQ(post(body, headers("wrong"))->status, 401);
    EXPECT_EQ(post(body, {{"X-Tavrins-Token", token}, {"Origin", "http://evil.test"}})->status, 403);
    EXPECT_EQ(post(body, {{"X-Tavrins-Token", token}, {"Host", "evil.test"}})->status, 403);
    EXPECT_EQ(post("not json", headers(token))->status, 400);
    EXPECT_EQ(client_->Get("/__bridge/events?token=wrong")->status, 401);
}

TEST_F(Served, StreamsEvents) {
    std::string received;
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10);
        // Returning false ends the request, which happens at the first blank line, the end of one
        // server-sent event. Otherwise the stream would stay open and the reader would not finish.
        c.Get(fmt::format("/__bridge/events?token={}", token), [&](const char* data, std::size_t len) {
            received.append(data, len);
            return received.find("\n\n") == std::string::npos;
        });
    });
    // Keep announcing until the stream has subscribed and seen one.
    for (int i = 0; i < 200 && received.empty(); ++i) {
        ipc::emit_runtime_event(ipc::AppHandle(events, {}), "workspace_list_changed", std::string("w1"), std::nullopt,
                                "Workspace created");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Joining first means the text is complete when it is checked.
    reader.join();
    EXPECT_TRUE(received.starts_with("event: workspaceRuntimeEvent\ndata: {\"kind\":\"workspace_list_changed\""))
        << received;
}

// The last pair matters most: a shared prefix must not count as a match when the lengths differ.
TEST(SameSecret, ComparesWholeTexts) {
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "ab"));
}

}  // namespace
}  // namespace tavrins::shell
