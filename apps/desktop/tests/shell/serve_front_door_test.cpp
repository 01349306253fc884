#include "shell/serve_front_door.hpp"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <asio/post.hpp>

#include "app/commands.hpp"
#include "app/process_memory.hpp"
#include "auth/commands.hpp"
#include "patient_door_limits.hpp"
#include "shell/serve_door_context.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/testing/eventually.hpp"
#include "tavrins/testing/resident_memory.hpp"

namespace tavrins::shell {
namespace {

using testing::eventually;
using testing::kPatience;
using testing::patient_door_limits;

std::string brotli(std::string_view text, int quality = BROTLI_DEFAULT_QUALITY) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t port_of(int fd, decltype(&getsockname) which) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (which(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET) return 0;
    return ntohs(address.sin_port);
}

// This process's server-side sockets on `port`: the listening one, and the
// accepted connection whose peer is `client_port`.
struct ServerSockets {
    int listening = -1;
    int accepted = -1;
};

ServerSockets server_sockets(std::uint16_t port, std::uint16_t client_port) {
    ServerSockets out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (port_of(fd, &getsockname) != port) continue;
        int listens = 0;
        socklen_t size = sizeof listens;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listens, &size) == 0 && listens != 0) out.listening = fd;
        if (port_of(fd, &getpeername) == client_port && client_port != 0) out.accepted = fd;
    }
    return out;
}

// Whether the door's socket for the client at `client_port` exists and the
// door has read every byte that arrived on it.
bool door_read_all(std::uint16_t port, std::uint16_t client_port) {
    const int accepted = server_sockets(port, client_port).accepted;
    int unread = 0;
    return accepted >= 0 && ::ioctl(accepted, SIOCINQ, &unread) == 0 && unread == 0;
}

// A connection that sends each request in one write, as a browser does.
// A small receive buffer makes a client that does not read stall the
// door's writes sooner.
class RawClient {
public:
    explicit RawClient(std::uint16_t port, int receive_buffer = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Long enough for any busy machine: a read that gets nothing in this
        // time is a hang.
        const timeval patience{std::chrono::duration_cast<std::chrono::seconds>(kPatience).count(), 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        if (receive_buffer > 0) ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        const auto address = loopback(port);
        connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    [[nodiscard]] bool connected() const { return connected_; }
    [[nodiscard]] std::uint16_t local_port() const { return port_of(fd_.get(), &getsockname); }

    // Sends without waiting for any answer.
    bool send_only(std::string_view bytes) {
        return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // The head of the reply (its body is read and dropped); empty when the
    // connection ended first.
    std::string exchange(std::string_view request) {
        if (::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return {};
        std::size_t end = 0;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return {};
        std::string head = buffer_.substr(0, end + 4);
        const auto length_at = head.find("Content-Length: ");
        const std::size_t length = length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 16));
        while (buffer_.size() < end + 4 + length)
            if (!fill()) return {};
        buffer_.erase(0, end + 4 + length);
        return head;
    }

    // Whether any byte of an answer arrives within `patience`.
    [[nodiscard]] bool answered_within(std::chrono::milliseconds patience) const {
        pollfd watched{fd_.get(), POLLIN, 0};
        return ::poll(&watched, 1, static_cast<int>(patience.count())) > 0;
    }

    // What is still to come until the connection ends.
    std::string rest() {
        while (fill()) {}
        return std::exchange(buffer_, {});
    }

    // Bytes sent that its peer has not yet acknowledged.
    [[nodiscard]] int unacknowledged() const {
        int queued = 0;
        return ::ioctl(fd_.get(), SIOCOUTQ, &queued) == 0 ? queued : -1;
    }

    // Up to `most` bytes of what arrived, as they come; 0 at the end.
    std::size_t receive_some(std::size_t most) {
        std::string chunk(most, '\0');
        const ssize_t n = ::recv(fd_.get(), chunk.data(), most, 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

private:
    bool fill() {
        char chunk[4096];
        const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    platform::Fd fd_;
    bool connected_ = false;
    std::string buffer_;
};

// The request for one call as the page sends it, `body` its JSON.
std::string invoke_request(std::uint16_t port, std::string_view token, std::string_view body) {
    return fmt::format(
        "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tavrins-Token: {}\r\nContent-Length: {}\r\n\r\n{}",
        port, token, body.size(), body);
}

constexpr std::string_view kUnlisten = R"({"cmd":"plugin:event|unlisten","args":{},"window":"main"})";

constexpr std::string_view kPage = "<!doctype html><html lang=\"de\"><div id=\"root\"></div></html>";

// A script as large as the page's own, built once.
const std::string& big_script() {
    static const std::string script = [] {
        std::string text;
        for (int i = 0; text.size() < 1024 * 1024; ++i) text += fmt::format("const v{} = {};\n", i, i * 7919);
        return text;
    }();
    return script;
}

class Served : public ::testing::Test {
protected:
    Served() = default;
    Served(ipc::CommandRegistry table, std::size_t task_threads) : registry(std::move(table)), tasks(task_threads) {}
    explicit Served(DoorLimits bounds) : limits(bounds) {}
    Served(ipc::CommandRegistry table, std::size_t task_threads, DoorLimits bounds)
        : registry(std::move(table)), tasks(task_threads), limits(bounds) {}

    void SetUp() override {
        // As the program sets it at its start.
        app::configure_process_allocator();
        auto bound = door.bind(0);
        ASSERT_TRUE(bound.has_value());
        port = *bound;
        server = std::thread([this] { door.run(); });
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
        client_->set_read_timeout(kPatience);
        ASSERT_TRUE(eventually([this] { return static_cast<bool>(client_->Get("/")); }));
    }
    void TearDown() override {
        door.stop();
        if (server.joinable()) server.join();
    }

    httplib::Headers headers(std::string token_value) const {
        return {{"X-Tavrins-Token", std::move(token_value)}, {"Origin", fmt::format("http://127.0.0.1:{}", port)}};
    }
    httplib::Result post(std::string_view body, httplib::Headers h) {
        return client_->Post("/__bridge/invoke", h, std::string(body), "application/json");
    }

    AssetTable assets{{{"/index.html", brotli(kPage), kPage.size()},
                       {"/assets/index.js", brotli(big_script(), 1), big_script().size()}},
                      {},
                      {}};
    ipc::CommandRegistry registry = app::command_registry();
    ipc::TaskRuntime tasks{2};
    std::shared_ptr<ipc::EventHub> events = ipc::EventHub::create();
    ipc::Dispatcher dispatcher{registry, tasks, ipc::AppHandle(events, {}), std::make_shared<runtime::AppRuntime>()};
    InterfaceAccessTable access = build_interface_access_table();
    PageBridge bridge{access, dispatcher,
                      [](const wire::Value&, ipc::Settle settle) { settle(false, wire::Value("no dialogs here")); }};
    std::string token = "0123456789abcdef";
    DoorLimits limits = patient_door_limits();
    app::MemoryReturn memory_return;
    ServeFrontDoor door{assets, bridge, events,
                        token,  limits, [this](std::uint64_t bytes) { memory_return.answers_freed(bytes); }};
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

TEST_P(ServedInvoke, AnswersResolvedOrRejected) {
    auto res = post(GetParam().body, headers(token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServedInvoke,
    ::testing::Values(InvokeCase{R"({"cmd":"no_such_command","args":{},"window":"main"})",
                                 R"({"rejected":"Command no_such_command not found"})"},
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
    EXPECT_TRUE(res->body.starts_with(R"({"resolved":{"localActivePrincipal":{"localUserId":"local:default")"))
        << res->body;
}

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
    std::atomic<bool> heard{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(kPatience);
        c.Get(fmt::format("/__bridge/events?token={}", token), [&](const char* data, std::size_t len) {
            received.append(data, len);
            heard = true;
            return received.find("\n\n") == std::string::npos;
        });
    });
    // Keep announcing until the stream has subscribed and seen one.
    EXPECT_TRUE(eventually([&] {
        ipc::emit_runtime_event(ipc::AppHandle(events, {}), "workspace_list_changed", std::string("w1"), std::nullopt,
                                "Workspace created");
        return heard.load();
    }));
    reader.join();
    EXPECT_TRUE(received.starts_with("event: workspaceRuntimeEvent\ndata: {\"kind\":\"workspace_list_changed\""))
        << received;
}

TEST_F(Served, KeepsOneConnectionForManyCallsAndSendsEachAnswerAtOnce) {
    RawClient page(port);
    ASSERT_TRUE(page.connected());
    const std::string get = fmt::format("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    for (int i = 0; i < 20; ++i) {
        const std::string head = page.exchange(get);
        ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << "call " << i << ": " << head;
        ASSERT_EQ(head.find("Connection: close"), std::string::npos) << "call " << i << " ends the connection";
    }
    // An answer leaves in more than one write; without this option each
    // later write waits for the page's delayed acknowledgement.
    const ServerSockets sockets = server_sockets(port, page.local_port());
    ASSERT_GE(sockets.accepted, 0);
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    ASSERT_EQ(getsockopt(sockets.accepted, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
    EXPECT_EQ(nodelay, 1);
}

TEST_F(Served, ListensWithABacklogForABurstOfConnections) {
    const ServerSockets sockets = server_sockets(port, 0);
    ASSERT_GE(sockets.listening, 0);
    // For a listening socket the kernel reports its queue's size here.
    tcp_info info{};
    socklen_t size = sizeof info;
    ASSERT_EQ(getsockopt(sockets.listening, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
    EXPECT_EQ(info.tcpi_sacked, 128u);
}

TEST_F(Served, NoOtherListenerMayShareThePort) {
    ServeFrontDoor second{assets, bridge, events, token};
    const auto bound = second.bind(port);
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().kind, BindFailure::Kind::PortInUse);
    // Not even a listener that asks for sharing itself.
    const platform::Fd sharer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    setsockopt(sharer.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(sharer.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    const auto address = loopback(port);
    EXPECT_NE(::bind(sharer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
}

// Every refusal comes from the head alone: the client sends no body, and a
// body of a gibibyte would never be read.
struct HeadOnlyCase {
    const char* name;
    const char* fields;  // after Host; {token} is the right token
    const char* status_line;
};

class ServedHeadOnly : public Served, public ::testing::WithParamInterface<HeadOnlyCase> {};

TEST_P(ServedHeadOnly, AnswersBeforeAnyBodyArrives) {
    std::string fields = GetParam().fields;
    if (const auto at = fields.find("{token}"); at != std::string::npos) fields.replace(at, 7, token);
    if (const auto at = fields.find("{origin}"); at != std::string::npos)
        fields.replace(at, 8, fmt::format("http://127.0.0.1:{}", port));
    RawClient page(port);
    ASSERT_TRUE(page.connected());
    const std::string head =
        page.exchange(fmt::format("POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", port, fields));
    EXPECT_TRUE(head.starts_with(GetParam().status_line)) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServedHeadOnly,
    ::testing::Values(
        HeadOnlyCase{"NoToken", "Content-Length: 1073741824\r\n", "HTTP/1.1 401 "},
        HeadOnlyCase{"WrongToken", "X-Tavrins-Token: wrong\r\nContent-Length: 1073741824\r\n", "HTTP/1.1 401 "},
        HeadOnlyCase{"ForeignOrigin", "Origin: http://evil.test\r\nX-Tavrins-Token: {token}\r\nContent-Length: 9\r\n",
                     "HTTP/1.1 403 "},
        HeadOnlyCase{
            "TwoOrigins",
            "Origin: {origin}\r\nOrigin: http://evil.test\r\nX-Tavrins-Token: {token}\r\nContent-Length: 9\r\n",
            "HTTP/1.1 403 "},
        HeadOnlyCase{"BodyAboveTheLimit", "X-Tavrins-Token: {token}\r\nContent-Length: 134217729\r\n", "HTTP/1.1 413 "},
        HeadOnlyCase{"ChunkedBody", "X-Tavrins-Token: {token}\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 501 "},
        HeadOnlyCase{"TwoLengths", "X-Tavrins-Token: {token}\r\nContent-Length: 2\r\nContent-Length: 3\r\n",
                     "HTTP/1.1 400 "}),
    [](const auto& info) { return std::string(info.param.name); });

// A head whose lines end in a bare line feed can never end with the empty
// line the door waits for: it is refused as soon as the line feed arrives,
// not cut off unanswered when the head timeout runs out.
struct BadHeadCase {
    const char* name;
    const char* request;  // {host} is the door's host
};

class ServedBadHead : public Served, public ::testing::WithParamInterface<BadHeadCase> {};

TEST_P(ServedBadHead, IsAnswered400AtOnce) {
    std::string request = GetParam().request;
    for (std::size_t at; (at = request.find("{host}")) != std::string::npos;)
        request.replace(at, 6, fmt::format("127.0.0.1:{}", port));
    RawClient page(port);
    ASSERT_TRUE(page.connected());
    const std::string head = page.exchange(request);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 400 Bad Request\r\n")) << head;
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos) << head;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServedBadHead,
    ::testing::Values(BadHeadCase{"BareLineFeedsThroughout", "GET /index.html HTTP/1.1\nHost: {host}\n\n"},
                      BadHeadCase{"OneBareLineFeed", "GET /index.html HTTP/1.1\r\nHost: {host}\nAccept: */*\r\n\r\n"},
                      BadHeadCase{"TheHeadSoFar", "GET /index.html HTTP/1.1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the door's waits for a client ends the connection once its time
// is up, and not before; the other waits are far out, so only this one can.
struct DeadlineCase {
    const char* name;
    std::chrono::milliseconds DoorLimits::*deadline;
    const char* sent;        // {host} is the door's host, {token} the token
    const char* first_line;  // of what the client gets before the end
};

constexpr auto kShortDeadline = std::chrono::milliseconds(300);

class ServedDeadline : public Served, public ::testing::WithParamInterface<DeadlineCase> {
protected:
    ServedDeadline() : Served(patient_door_limits([](DoorLimits& l) { l.*GetParam().deadline = kShortDeadline; })) {}
};

TEST_P(ServedDeadline, EndsTheConnectionWhenItsTimeIsUp) {
    std::string sent = GetParam().sent;
    for (std::size_t at; (at = sent.find("{host}")) != std::string::npos;)
        sent.replace(at, 6, fmt::format("127.0.0.1:{}", port));
    if (const auto at = sent.find("{token}"); at != std::string::npos) sent.replace(at, 7, token);
    const auto started = std::chrono::steady_clock::now();
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(sent.empty() || client.send_only(sent));
    // Read until the door ends the connection; after an answer it ends only
    // its sending side at once, and the rest once the time is up.
    const std::string got = client.rest();
    EXPECT_TRUE(eventually([&] { return server_sockets(port, client.local_port()).accepted < 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, kShortDeadline);
    EXPECT_EQ(got.substr(0, got.find("\r\n") == std::string::npos ? got.size() : got.find("\r\n") + 2),
              GetParam().first_line)
        << got;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServedDeadline,
    ::testing::Values(
        DeadlineCase{"Idle", &DoorLimits::idle_timeout, "", ""},
        DeadlineCase{"Head", &DoorLimits::head_timeout, "GET /index.html HTTP/1.1\r\nHost: {host}\r\n", ""},
        DeadlineCase{"Body", &DoorLimits::body_timeout,
                     "POST /__bridge/invoke HTTP/1.1\r\nHost: {host}\r\nX-Tavrins-Token: {token}\r\n"
                     "Content-Length: 10\r\n\r\n{\"cmd\"",
                     ""},
        DeadlineCase{"UnreadBody", &DoorLimits::unread_body_linger,
                     "POST /__bridge/invoke HTTP/1.1\r\nHost: {host}\r\nContent-Length: 1073741824\r\n\r\n",
                     "HTTP/1.1 401 Unauthorized\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A carriage return and its line feed that come in separate reads of the
// door still end a line: the head is looked at as it grows, and its line
// feed arrives in a read that leaves the head unfinished.
TEST_F(Served, ALineEndSplitAcrossWritesIsNoBareLineFeed) {
    RawClient page(port);
    // Every byte sent has reached the door's socket, and the door has read
    // them all: what is sent next comes in a read of its own.
    const auto door_has_read_it = [&] {
        return eventually([&] { return page.unacknowledged() == 0 && door_read_all(port, page.local_port()); });
    };
    ASSERT_TRUE(page.send_only("GET /index.html HTTP/1.1\r"));
    ASSERT_TRUE(door_has_read_it());
    ASSERT_TRUE(page.send_only(fmt::format("\nHost: 127.0.0.1:{}\r\n", port)));
    ASSERT_TRUE(door_has_read_it());
    const std::string head = page.exchange("\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
}

TEST_F(Served, ReadsABodyOfTheLimitsSizeAndAsksForABodyWhenTold) {
    // The largest body is read whole: what follows is the JSON reader's refusal.
    RawClient page(port);
    ASSERT_TRUE(page.connected());
    std::string largest(kMaxRequestBodyBytes, ' ');
    largest.front() = 'x';
    const std::string head = page.exchange(fmt::format(
        "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tavrins-Token: {}\r\nContent-Length: {}\r\n\r\n{}",
        port, token, largest.size(), largest));
    EXPECT_TRUE(head.starts_with("HTTP/1.1 400 ")) << head;

    // A client that waits for leave to send its body gets it once the head passed.
    const std::string body = R"({"cmd":"plugin:event|unlisten","args":{},"window":"main"})";
    const std::string interim =
        page.exchange(fmt::format("POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tavrins-Token: {}\r\n"
                                  "Expect: 100-continue\r\nContent-Length: {}\r\n\r\n",
                                  port, token, body.size()));
    ASSERT_TRUE(interim.starts_with("HTTP/1.1 100 Continue\r\n")) << interim;
    EXPECT_TRUE(page.exchange(body).starts_with("HTTP/1.1 200 OK\r\n"));
}

wire::CommandResult<wire::EmptyResp> answers_empty() { return wire::EmptyResp{}; }
std::shared_ptr<const std::string> keeps_a_text(runtime::AppRuntime&) {
    return std::make_shared<const std::string>(R"(["kept"])");
}
std::shared_ptr<const std::string> keeps_nothing(runtime::AppRuntime&) { return nullptr; }

// One task thread, and two commands with the same body: one keeps a text
// that differs from it, to tell which of the two answered.
class ServedKept : public Served {
protected:
    ServedKept()
        : Served(ipc::CommandRegistry::from_table({
                     ipc::bind_kept<&answers_empty, &keeps_a_text>("kept_list"),
                     ipc::bind_kept<&answers_empty, &keeps_nothing>("unkept_list"),
                 }),
                 1) {}

    // Blocks the only task thread until it goes out of scope.
    class BlockedTasks {
    public:
        explicit BlockedTasks(ipc::TaskRuntime& tasks) {
            asio::post(tasks.pool(), [blocked = release_.get_future()] { blocked.wait(); });
        }
        ~BlockedTasks() { release_.set_value(); }

    private:
        std::promise<void> release_;
    };
};

TEST_F(ServedKept, AKeptAnswerLeavesWithoutATaskAfterTheSameChecks) {
    constexpr std::string_view kept = R"({"cmd":"kept_list","args":{},"window":"main"})";
    {
        const BlockedTasks blocked(tasks);
        auto res = post(kept, headers(token));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, R"({"resolved":["kept"]})");
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(post(kept, headers("wrong"))->status, 401);
        EXPECT_EQ(post(kept, {{"X-Tavrins-Token", token}, {"Origin", "http://evil.test"}})->status, 403);
    }
    auto unkept = post(R"({"cmd":"unkept_list","args":{},"window":"main"})", headers(token));
    ASSERT_TRUE(unkept);
    EXPECT_EQ(unkept->body, R"({"resolved":{"uiState":"success"}})");
}

TEST_F(ServedKept, ALongBodyIsParsedOnTheTaskRuntimeWhileOtherCallsAreAnswered) {
    // The same call as kUnlisten, padded past what the door parses in place.
    std::string padded(kUnlisten);
    padded.insert(padded.size() - 1, std::string(1024 * 1024, ' '));
    RawClient long_call(port);
    ASSERT_TRUE(long_call.connected());
    {
        const BlockedTasks blocked(tasks);
        ASSERT_TRUE(long_call.send_only(invoke_request(port, token, padded)));
        RawClient other(port);
        EXPECT_TRUE(other.exchange(invoke_request(port, token, kUnlisten)).starts_with("HTTP/1.1 200 OK\r\n"));
        // The long body has arrived whole; its parse waits for the blocked task thread.
        EXPECT_FALSE(long_call.answered_within(std::chrono::milliseconds(300)));
    }
    EXPECT_TRUE(long_call.exchange("").starts_with("HTTP/1.1 200 OK\r\n"));
}

std::string pipelined_script_requests() {
    std::string out;
    for (int i = 0; i < 40; ++i) out += "GET /assets/index.js HTTP/1.1\r\nHost: {host}\r\n\r\n";
    return out;
}

// The door full of connections of one kind: the page's next connection
// still gets in, at the cost of the oldest connection that is doing nothing.
struct CrowdCase {
    const char* name;
    int receive_buffer;
    const char* sent;  // {host} is the door's host; none: 40 pipelined requests for the script
};

class ServedCrowded : public Served, public ::testing::WithParamInterface<CrowdCase> {
protected:
    // Eight connections at most, and no write cut off while the test runs:
    // only closing another lets the page in.
    ServedCrowded() : Served(patient_door_limits([](DoorLimits& l) { l.max_connections = 8; })) {}
};

TEST_P(ServedCrowded, ThePageStillGetsIn) {
    // The fixture's own client takes one connection; keep it from being the one pushed out.
    client_.reset();
    std::string sent = GetParam().sent != nullptr ? GetParam().sent : pipelined_script_requests();
    const std::string host = fmt::format("127.0.0.1:{}", port);
    for (std::size_t at; (at = sent.find("{host}")) != std::string::npos;) sent.replace(at, 6, host);
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        crowd.push_back(std::make_unique<RawClient>(port, GetParam().receive_buffer));
        ASSERT_TRUE(crowd.back()->connected());
        if (!sent.empty()) {
            ASSERT_TRUE(crowd.back()->send_only(sent));
        }
    }
    // Until every one of them is admitted and has had all it sent read: the
    // slow readers' answers have then filled what the system buffers.
    for (const auto& client : crowd) ASSERT_TRUE(eventually([&] { return door_read_all(port, client->local_port()); }));
    for (int call = 0; call < 3; ++call) {
        RawClient page(port);
        ASSERT_TRUE(page.connected());
        const std::string head = page.exchange(fmt::format("GET /index.html HTTP/1.1\r\nHost: {}\r\n\r\n", host));
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << "call " << call << ": " << head;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ServedCrowded,
                         ::testing::Values(CrowdCase{"Idle", 0, ""}, CrowdCase{"HalfAHead", 0, "GET / HTTP/1.1\r\nHo"},
                                           CrowdCase{"SlowReaders", 4096, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight connections at most, and no write cut off while the test runs.
class ServedFull : public Served {
protected:
    ServedFull() : Served(patient_door_limits([](DoorLimits& l) { l.max_connections = 8; })) {}
};

TEST_F(ServedFull, APageCallGetsInWhenEveryConnectionWaitsForAnAsset) {
    client_.reset();
    // Each connection asks for the script's head over and over: the door's asset
    // threads are always behind, and no answer waits to be read.
    std::string heads;
    for (int i = 0; i < 200; ++i)
        heads += fmt::format("HEAD /assets/index.js HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        crowd.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(crowd.back()->connected());
        ASSERT_TRUE(crowd.back()->send_only(heads));
    }
    for (const auto& client : crowd)
        ASSERT_TRUE(eventually([&] { return server_sockets(port, client->local_port()).accepted >= 0; }));
    for (int call = 0; call < 3; ++call) {
        RawClient page(port);
        ASSERT_TRUE(page.connected());
        EXPECT_TRUE(page.exchange(invoke_request(port, token, kUnlisten)).starts_with("HTTP/1.1 200 OK\r\n"))
            << "call " << call;
    }
}

TEST_F(ServedFull, ThePagesOwnConnectionOutlastsThoseWithoutTheToken) {
    client_.reset();
    RawClient page(port);
    ASSERT_TRUE(page.exchange(invoke_request(port, token, kUnlisten)).starts_with("HTTP/1.1 200 OK\r\n"));
    // The page's connection is the oldest of those waiting for a head when
    // newcomers find the door full.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (std::size_t i = 1; i < limits.max_connections; ++i) crowd.push_back(std::make_unique<RawClient>(port));
    for (const auto& client : crowd)
        ASSERT_TRUE(eventually([&] { return server_sockets(port, client->local_port()).accepted >= 0; }));
    // Old enough to be no newcomer any more.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 4; ++i) crowd.push_back(std::make_unique<RawClient>(port));
    // The door has taken the newcomers once the last is in and as many
    // others are closed.
    const auto open = [&](const RawClient& client) { return server_sockets(port, client.local_port()).accepted >= 0; };
    ASSERT_TRUE(eventually([&] {
        std::size_t open_now = open(page) ? 1 : 0;
        for (const auto& client : crowd) open_now += open(*client) ? 1 : 0;
        return open(*crowd.back()) && open_now == limits.max_connections;
    }));
    EXPECT_TRUE(page.exchange(invoke_request(port, token, kUnlisten)).starts_with("HTTP/1.1 200 OK\r\n"));
}

class ServedStalled : public Served {
protected:
    ServedStalled()
        : Served(patient_door_limits([](DoorLimits& l) { l.write_stall = std::chrono::milliseconds(300); })) {}
};

TEST_F(ServedStalled, AClientThatStopsReadingIsCutOff) {
    RawClient reader(port, 4096);
    ASSERT_TRUE(reader.connected());
    const std::string requests = fmt::format("GET /assets/index.js HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    ASSERT_TRUE(reader.send_only(requests + requests + requests));
    // The door has taken the connection once its answer arrives; only the
    // write stall can close it then.
    ASSERT_GT(reader.receive_some(1), 0u);
    EXPECT_TRUE(eventually([&] { return server_sockets(port, reader.local_port()).accepted < 0; }));
}

// A link with a small window and a send buffer that holds more than the
// reader takes within the stall bound, as on a slow line: the kernel takes
// new bytes only after long pauses while the reader still receives. A
// reader that keeps taking gets the whole answer; one that stops is cut
// once the bound has passed.
TEST_F(ServedStalled, AReaderIsCutOnlyWhenItStopsTaking) {
    const std::string request = fmt::format("GET /assets/index.js HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    const auto slow_link = [&](RawClient& reader) {
        ASSERT_TRUE(eventually([&] { return server_sockets(port, reader.local_port()).accepted >= 0; }));
        const int accepted = server_sockets(port, reader.local_port()).accepted;
        const int send_buffer = 256 * 1024;
        ASSERT_EQ(::setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer), 0);
        ASSERT_TRUE(reader.send_only(request));
    };
    // About 400 KB/s: a third of the buffer every stall bound.
    const auto take = [](RawClient& reader, std::size_t bytes) {
        std::size_t got = 0;
        while (got < bytes) {
            const std::size_t n = reader.receive_some(std::min<std::size_t>(4096, bytes - got));
            if (n == 0) break;
            got += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    };

    RawClient slow(port, 4096);
    ASSERT_TRUE(slow.connected());
    slow_link(slow);
    const std::size_t whole = big_script().size();
    EXPECT_GT(take(slow, whole + 100), whole) << "the slow reader was cut off";
    EXPECT_GE(server_sockets(port, slow.local_port()).accepted, 0);

    RawClient stopping(port, 4096);
    ASSERT_TRUE(stopping.connected());
    slow_link(stopping);
    ASSERT_EQ(take(stopping, 64 * 1024), 64u * 1024);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return server_sockets(port, stopping.local_port()).accepted < 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, limits.write_stall);
}

TEST_F(Served, ADeclaredBodyTakesOnlyTheMemoryOfWhatArrived) {
    const std::string head = fmt::format(
        "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tavrins-Token: {}\r\nContent-Length: {}\r\n\r\n{{",
        port, token, kMaxRequestBodyBytes);
    const std::size_t before = testing::resident_bytes();
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->send_only(head));
    }
    for (const auto& client : idle) ASSERT_TRUE(eventually([&] { return door_read_all(port, client->local_port()); }));
    EXPECT_TRUE(post(R"({"cmd":"auth_session_boundary","args":null,"window":"main"})", headers(token)));
    // Four declared bodies of 128 MiB each; well under one of them is resident.
    EXPECT_LT(testing::resident_bytes(), before + 32 * 1024 * 1024);
}

class ServedBodyBound : public Served {
protected:
    ServedBodyBound() : Served(patient_door_limits([](DoorLimits& l) { l.max_buffered_body_bytes = 1024 * 1024; })) {}
};

TEST_F(ServedBodyBound, TheBodyThatWouldPassTheBoundIsRefusedAndTheOthersGoOn) {
    constexpr std::size_t kLength = 768 * 1024;
    const auto head = [&] {
        return fmt::format(
            "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tavrins-Token: {}\r\nContent-Length: {}\r\n\r\n",
            port, token, kLength);
    };
    const std::string body = std::string(kLength - 1, ' ') + "x";
    RawClient first(port);
    ASSERT_TRUE(first.send_only(head() + body.substr(0, 700 * 1024)));
    ASSERT_TRUE(eventually([&] { return door_read_all(port, first.local_port()); }));
    RawClient second(port);
    EXPECT_TRUE(second.exchange(head() + body).starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
    // The first body is still taken whole: what answers is the JSON reader.
    EXPECT_TRUE(first.exchange(body.substr(700 * 1024)).starts_with("HTTP/1.1 400 Bad Request\r\n"));
    RawClient third(port);
    EXPECT_TRUE(third.exchange(head() + body).starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(SameSecret, ComparesWholeTexts) {
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "ab"));
}

// Answers of this length, written anew for each call.
constexpr std::size_t kLongAnswerBytes = 8'000'000;

void answers_at_length(const ipc::CommandContext&, ipc::Invocation& call) {
    auto text = std::make_shared<std::string>(kLongAnswerBytes, 'x');
    text->front() = '"';
    text->back() = '"';
    call.resolved(std::move(text));
}

// Capacity for two long answers and two calls without a reservation yet; a
// write that the peer stops taking is cut soon.
class ServedLongAnswers : public Served {
protected:
    ServedLongAnswers()
        : Served(ipc::CommandRegistry::from_table({{"long_answer", ipc::ParamShape::none, &answers_at_length}}), 1,
                 patient_door_limits([](DoorLimits& l) {
                     l.write_stall = std::chrono::milliseconds(300);
                     l.max_answer_bytes = 2 * kLongAnswerBytes + 100;
                     l.max_running_calls = 2;
                 })) {}
};

// Bytes the door's socket for `client` still holds: sent and not
// acknowledged, or not sent; none when the door has closed it.
int queued_for(std::uint16_t port, const RawClient& client) {
    const int accepted = server_sockets(port, client.local_port()).accepted;
    int queued = 0;
    if (accepted < 0 || ::ioctl(accepted, SIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

TEST_F(ServedLongAnswers, PeersThatReadNothingBufferNoMoreThanTheBoundAndTheMemoryGoesBack) {
    constexpr std::size_t kPeers = 16;
    const std::string request = invoke_request(port, token, R"({"cmd":"long_answer","args":{},"window":"main"})");
    const std::size_t before = testing::resident_bytes();
    std::vector<std::unique_ptr<RawClient>> peers;
    for (std::size_t i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawClient>(port, 4096));
        ASSERT_TRUE(peers.back()->send_only(request));
    }
    // A peer that reads, last in line, still gets its whole answer.
    std::string read_head;
    std::atomic<bool> read_done{false};
    std::thread reading([&] {
        RawClient reader(port);
        read_head = reader.exchange(request);
        read_done = true;
    });
    // Answers under way to the peers that read nothing: those with bytes
    // the door's socket holds. Each peer is cut once the door has taken it.
    // A look at sixteen sockets takes a while, and one answer cut and the
    // next begun within it would count twice; an answer stalls for the
    // write's whole time limit, so two looks in a row both see every answer
    // that is really under way, and only those count.
    const auto answers_under_way = [&] {
        std::vector<bool> under_way(kPeers);
        for (std::size_t i = 0; i < kPeers; ++i) under_way[i] = queued_for(port, *peers[i]) > 0;
        return under_way;
    };
    std::size_t most_under_way = 0;
    std::size_t most_resident = 0;
    std::vector<bool> taken(kPeers, false);
    // Each cut waits for the write stall, so this takes a few seconds when
    // the machine is quiet; the bound only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + 2 * kPatience;
    for (bool all_cut = false; !(all_cut && read_done) && std::chrono::steady_clock::now() < deadline;) {
        const std::vector<bool> first_look = answers_under_way();
        const std::vector<bool> second_look = answers_under_way();
        std::size_t under_way = 0;
        all_cut = true;
        for (std::size_t i = 0; i < kPeers; ++i) {
            if (first_look[i] && second_look[i]) ++under_way;
            const bool open = server_sockets(port, peers[i]->local_port()).accepted >= 0;
            taken[i] = taken[i] || open;
            all_cut = all_cut && taken[i] && !open;
        }
        most_under_way = std::max(most_under_way, under_way);
        most_resident = std::max(most_resident, testing::resident_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reading.join();
    EXPECT_TRUE(read_head.starts_with("HTTP/1.1 200 OK\r\n")) << read_head;
    EXPECT_GE(most_under_way, 1u);
    EXPECT_LE(most_under_way, 2u);
    // All sixteen answers buffered at once would be 128 MB.
    EXPECT_LT(most_resident, before + 80 * 1024 * 1024);

    peers.clear();
    EXPECT_TRUE(eventually([&] { return testing::resident_bytes() < before + 24 * 1024 * 1024; }))
        << (testing::resident_bytes() - before) / 1024 << " KiB kept";
}

// A command that runs until the test lets it end.
class Gate {
public:
    void enter_and_wait() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void await_entry() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

Gate* slow_gate = nullptr;

void answers_when_let_go(const ipc::CommandContext&, ipc::Invocation& call) {
    slow_gate->enter_and_wait();
    call.resolved(std::make_shared<const std::string>(R"("finished")"));
}

// A stop grace that outlasts whatever a busy machine makes the test do
// before it lets the call end; a test that waits the grace out sets a short one.
class ServedSlowCall : public Served {
protected:
    explicit ServedSlowCall(std::chrono::milliseconds stop_grace = kPatience)
        : Served(ipc::CommandRegistry::from_table({{"slow_call", ipc::ParamShape::none, &answers_when_let_go}}), 2,
                 patient_door_limits([stop_grace](DoorLimits& l) { l.stop_grace = stop_grace; })) {
        slow_gate = &gate;
    }
    void TearDown() override {
        gate.open();
        Served::TearDown();
        // The command's task ends before the gate it waits on goes.
        tasks.join();
        slow_gate = nullptr;
    }

    // Stops the door as a stop signal does, and waits until it has stopped serving.
    void stop_serving() {
        door.stop();
        server.join();
    }

    Gate gate;
};

// Whether a connect is refused within a few seconds of trying again.
bool connect_refused_soon(std::uint16_t port) {
    return eventually([&] { return !RawClient(port).connected(); });
}

TEST_F(ServedSlowCall, AStopAnswersTheCallUnderWayBeforeItCloses) {
    std::string answer;
    std::thread page([&] {
        RawClient client(port);
        answer = client.exchange(invoke_request(port, token, R"({"cmd":"slow_call","args":{},"window":"main"})"));
    });
    gate.await_entry();
    RawClient idle(port);
    ASSERT_TRUE(idle.connected());
    RawClient calling(port);
    ASSERT_TRUE(calling.connected());
    std::thread stopping([&] { stop_serving(); });
    // The stop takes no connection from its first moment on, while the call
    // it waits for is still under way.
    EXPECT_TRUE(connect_refused_soon(port));
    // The connections it took before still have their requests read and
    // answered while it waits for the call: an asset, and a call refused.
    const auto late = idle.exchange(fmt::format("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port));
    EXPECT_TRUE(late.starts_with("HTTP/1.1 200 OK\r\n")) << late;
    EXPECT_NE(late.find("Connection: close\r\n"), std::string::npos) << late;
    const auto refused = calling.exchange(invoke_request(port, token, kUnlisten));
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 ")) << refused;
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
    gate.open();
    page.join();
    stopping.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find(fmt::format("Content-Length: {}\r\n", std::string_view(R"({"resolved":"finished"})").size())),
              std::string::npos)
        << answer;
    EXPECT_TRUE(door.unanswered_calls().empty());
}

// A request half received when the stop comes, or whose head comes whole
// only during the stop, is answered 503 once its head is in: its body is not
// waited for, and its connection is not closed unanswered.
TEST_F(ServedSlowCall, AStopRefusesARequestOnceItsHeadIsIn) {
    RawClient held(port);
    ASSERT_TRUE(held.send_only(invoke_request(port, token, R"({"cmd":"slow_call","args":{},"window":"main"})")));
    gate.await_entry();
    const std::string call = invoke_request(port, token, kUnlisten);
    RawClient body_arriving(port);
    ASSERT_TRUE(body_arriving.send_only(call.substr(0, call.size() - 10)));
    RawClient head_arriving(port);
    const auto head_end = call.find("\r\n\r\n");
    ASSERT_TRUE(head_arriving.send_only(call.substr(0, head_end)));
    std::thread stopping([&] { stop_serving(); });
    EXPECT_TRUE(connect_refused_soon(port));
    const auto refused = body_arriving.exchange("");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 ")) << refused;
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;
    const auto late = head_arriving.exchange(call.substr(head_end));
    EXPECT_TRUE(late.starts_with("HTTP/1.1 503 ")) << late;
    gate.open();
    EXPECT_TRUE(held.exchange("").starts_with("HTTP/1.1 200 OK\r\n"));
    stopping.join();
    EXPECT_TRUE(door.unanswered_calls().empty());
}

class ServedStuckCall : public ServedSlowCall {
protected:
    ServedStuckCall() : ServedSlowCall(std::chrono::milliseconds(300)) {}
};

TEST_F(ServedStuckCall, AStopWaitsNoLongerThanItsGraceAndNamesTheCallItLeft) {
    RawClient client(port);
    ASSERT_TRUE(client.send_only(invoke_request(port, token, R"({"cmd":"slow_call","args":{},"window":"main"})")));
    gate.await_entry();
    // The command never ends while the door stops: only the grace ends the stop.
    stop_serving();
    EXPECT_EQ(door.unanswered_calls(), std::vector<std::string>{"slow_call"});
    // The call is told that the program stopped before it was answered.
    EXPECT_TRUE(client.exchange("").starts_with("HTTP/1.1 503 "));
}

void answers_after_a_moment(const ipc::CommandContext&, ipc::Invocation& call) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    call.resolved(std::make_shared<const std::string>(R"("done")"));
}

// A stop that waits for more request bytes than usual: a client thread
// that a busy machine leaves unscheduled for a moment still sends its next
// call before the stop closes the kept connections that wait for nothing.
DoorLimits busy_stop_limits() {
    return patient_door_limits([](DoorLimits& l) { l.stop_linger = std::chrono::milliseconds(1'000); });
}

class ServedBusy : public Served {
protected:
    ServedBusy()
        : Served(ipc::CommandRegistry::from_table({{"moment_call", ipc::ParamShape::none, &answers_after_a_moment}}), 4,
                 busy_stop_limits()) {}
};

// How a client of the load below sends its calls.
enum class Calling : std::uint8_t { Kept, FreshEachTime, HeadThenBody };

// Many clients calling in a loop while the door stops: every request a
// client sent whole is answered, 200 or 503, before its connection closes,
// and each client ends at a refused connect. A client calls
// on through 503s, as a page that does not yet know of the stop does, and
// ends when it cannot connect; a kept connection the door closed, or said it
// would close, is replaced before the next call is sent, as any client's
// pool does. Some send each call's head and body in two writes, so that the
// stop finds bodies still arriving.
TEST_F(ServedBusy, AStopUnderLoadAnswersEveryRequestItWasSent) {
    constexpr int kClients = 48;
    constexpr int kCallsBeforeTheStop = 1500;
    const std::string call = invoke_request(port, token, R"({"cmd":"moment_call","args":{},"window":"main"})");
    const auto head_end = call.find("\r\n\r\n") + 4;
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::atomic<int> unanswered{0};
    std::atomic<int> turned_away{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, calling = static_cast<Calling>(i % 3)] {
            std::unique_ptr<RawClient> client;
            while (true) {
                if (!client || calling == Calling::FreshEachTime ||
                    client->answered_within(std::chrono::milliseconds(0)))
                    client = std::make_unique<RawClient>(port);
                if (!client->connected()) {
                    ++turned_away;
                    return;
                }
                const bool sent = calling == Calling::HeadThenBody
                                      ? client->send_only(std::string_view(call).substr(0, head_end))
                                      : client->send_only(call);
                if (!sent) {  // not sent: the door had closed it
                    client.reset();
                    continue;
                }
                if (calling == Calling::HeadThenBody) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    // An answer may come before the body: the door refuses
                    // once the head is in.
                    (void)client->send_only(std::string_view(call).substr(head_end));
                }
                const auto head = client->exchange("");
                if (head.empty()) {
                    ++unanswered;
                    return;
                }
                if (head.starts_with("HTTP/1.1 503 ")) {
                    ++refused;
                } else {
                    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
                    ++answered;
                }
                if (head.contains("Connection: close\r\n")) client.reset();
            }
        });
    }
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < kCallsBeforeTheStop && unanswered == 0 && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(answered, kCallsBeforeTheStop);
    door.stop();
    server.join();
    for (auto& client : clients) client.join();
    EXPECT_EQ(unanswered, 0) << answered << " answered, " << refused << " refused";
    EXPECT_EQ(turned_away, kClients);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(door.unanswered_calls().empty());
}

}  // namespace
}  // namespace tavrins::shell
