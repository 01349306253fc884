#include "shell/serve_front_door.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "tavrins/platform/fd.hpp"

namespace tavrins::shell {

namespace {

constexpr auto kKeepAlive = std::chrono::seconds(15);

// The library's own backlog is 5: a burst of the page's parallel loads past
// that has connection requests dropped, and each dropped one waits a whole
// second for its retry.
constexpr int kListenBacklog = 128;

// The page sends all its calls over the few connections it keeps open; the
// library would cut each after 5 requests and so cost a new handshake every
// few calls. An unused connection still ends after the library's idle timeout.
constexpr std::size_t kRequestsPerConnection = std::numeric_limits<std::size_t>::max();

// The library's default socket options share the port (SO_REUSEPORT): a
// second program could listen beside this one, and the kernel would hand it
// part of this one's connections. Address reuse alone still lets a restart
// bind while the last run's connections linger in TIME_WAIT, and refuses any
// second listener.
void bind_exclusively(socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// Whether something listens on 127.0.0.1:port, asked the way a bind would.
bool port_in_use(std::uint16_t port) {
    const platform::Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) return false;
    bind_exclusively(probe.get());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
}

// The library's server with a way to its listening socket, which it keeps
// to its subclasses.
class LoopbackServer final : public httplib::Server {
public:
    // listen() on a socket that already listens only resizes its queue.
    bool widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

// One page's event stream: events queue up here until its connection takes them.
struct EventStream {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> frames;
    bool closed = false;

    void push(std::string frame) {
        {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
        }
        ready.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify_all();
    }
};

std::string sse_frame(std::string_view name, const wire::Value& payload) {
    return fmt::format("event: {}\ndata: {}\n\n", name, wire::to_compact_json(payload));
}

void reply_json(httplib::Response& res, const wire::Value& v) {
    res.status = 200;
    res.set_content(wire::to_compact_json(v), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_content(std::string(why), "text/plain; charset=utf-8");
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct ServeFrontDoor::Impl {
    const AssetTable* assets;
    PageBridge* bridge;
    std::shared_ptr<ipc::EventHub> events;
    std::string token;
    std::uint16_t port = 0;
    LoopbackServer server;

    std::mutex streams_mutex;
    std::set<std::shared_ptr<EventStream>> streams;
    bool stopping = false;

    // A stop may come before serving has begun; these two make sure it is
    // never lost (each side sets its own mark before it reads the other's).
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> run_started{false};

    [[nodiscard]] std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }

    // Host and Origin guard every request: a page of another site, or a name
    // that merely resolves to this machine, gets nothing.
    bool trusted_request(const httplib::Request& req, httplib::Response& res) const {
        if (req.get_header_value("Host") != fmt::format("127.0.0.1:{}", port)) {
            refuse(res, 403, "forbidden host");
            return false;
        }
        if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
            refuse(res, 403, "forbidden origin");
            return false;
        }
        return true;
    }

    void handle_invoke(const httplib::Request& req, httplib::Response& res) {
        if (!same_secret(req.get_header_value("X-Tavrins-Token"), token))
            return refuse(res, 401, "missing or wrong token");
        auto body = wire::parse_json(req.body);
        if (!body || !body->is_object()) return refuse(res, 400, "the body must be a JSON object");
        const wire::Value* cmd = body->find("cmd");
        if (cmd == nullptr || !cmd->is_string()) return refuse(res, 400, "the body needs a string \"cmd\"");
        const wire::Value* args = body->find("args");
        const wire::Value* window = body->find("window");

        PageCall call;
        call.command = cmd->as_string();
        call.args = args != nullptr ? *args : wire::Value(nullptr);
        call.args.clear_positions();
        call.window_label = window != nullptr && window->is_string() ? window->as_string() : "main";
        call.webview_label = call.window_label;
        call.origin = CallOrigin{true, {}};

        auto settled = std::make_shared<std::promise<std::pair<bool, wire::Value>>>();
        auto answer = settled->get_future();
        bridge->invoke(std::move(call), [settled](bool resolved, wire::Value value) {
            settled->set_value({resolved, std::move(value)});
        });
        auto [resolved, value] = answer.get();
        wire::Value out{wire::Object{}};
        out.set(resolved ? "resolved" : "rejected", std::move(value));
        reply_json(res, out);
    }

    void handle_events(const httplib::Request& req, httplib::Response& res) {
        if (!same_secret(req.get_param_value("token"), token)) return refuse(res, 401, "missing or wrong token");
        auto stream = std::make_shared<EventStream>();
        {
            std::lock_guard lock(streams_mutex);
            if (stopping) return refuse(res, 503, "shutting down");
            streams.insert(stream);
        }
        auto subscription = std::make_shared<ipc::EventHub::Subscription>(events->subscribe(
            [stream](std::string_view name, const wire::Value& payload) { stream->push(sse_frame(name, payload)); }));
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(stream->mutex);
                stream->ready.wait_for(lock, kKeepAlive, [&] { return stream->closed || !stream->frames.empty(); });
                if (stream->closed) return false;
                std::string out = stream->frames.empty() ? std::string(": keep-alive\n\n") : std::string();
                while (!stream->frames.empty()) {
                    out += stream->frames.front();
                    stream->frames.pop_front();
                }
                lock.unlock();
                return sink.write(out.data(), out.size());
            },
            [this, stream, subscription](bool) {
                std::lock_guard lock(streams_mutex);
                streams.erase(stream);
            });
    }

    void handle_asset(const httplib::Request& req, httplib::Response& res) const {
        // The raw request target: the resolver does its own cutting and decoding.
        const auto found = resolve_asset_request(*assets, req.target.empty() ? req.path : req.target);
        res.status = found.status;
        res.set_header("Access-Control-Allow-Origin", origin());
        res.set_content(found.body, found.content_type);
    }
};

ServeFrontDoor::ServeFrontDoor(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events,
                               std::string token)
    : impl_(std::make_unique<Impl>()) {
    impl_->assets = &assets;
    impl_->bridge = &bridge;
    impl_->events = std::move(events);
    impl_->token = std::move(token);

    auto& s = impl_->server;
    Impl* self = impl_.get();
    // Event streams hold a thread each; leave room for them beside calls.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    s.set_socket_options(&bind_exclusively);
    // An answer leaves in two writes (head, then body). With Nagle's rule the
    // second would wait for the page's delayed acknowledgement of the first,
    // some 40 ms on every call after a connection's first. Accepted
    // connections take the option from the listening socket.
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(kRequestsPerConnection);
    s.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        return self->trusted_request(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                               : httplib::Server::HandlerResponse::Handled;
    });
    s.Post("/__bridge/invoke",
           [self](const httplib::Request& req, httplib::Response& res) { self->handle_invoke(req, res); });
    s.Get("/__bridge/events",
          [self](const httplib::Request& req, httplib::Response& res) { self->handle_events(req, res); });
    s.Get(".*", [self](const httplib::Request& req, httplib::Response& res) { self->handle_asset(req, res); });
}

ServeFrontDoor::~ServeFrontDoor() { stop(); }

std::expected<std::uint16_t, BindFailure> ServeFrontDoor::bind(std::uint16_t port) {
    int bound = -1;
    if (port == 0) {
        bound = impl_->server.bind_to_any_port("127.0.0.1");
    } else if (impl_->server.bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) {
        const auto kind = port != 0 && port_in_use(port) ? BindFailure::Kind::PortInUse : BindFailure::Kind::Failed;
        return std::unexpected(BindFailure{kind, fmt::format("cannot listen on 127.0.0.1:{}", port)});
    }
    if (!impl_->server.widen_backlog(kListenBacklog)) {
        return std::unexpected(BindFailure{
            BindFailure::Kind::Failed, fmt::format("cannot listen on 127.0.0.1:{}: {}", bound, std::strerror(errno))});
    }
    impl_->port = static_cast<std::uint16_t>(bound);
    return impl_->port;
}

bool ServeFrontDoor::run() {
    impl_->run_started = true;
    if (impl_->stop_requested) return true;
    return impl_->server.listen_after_bind();
}

void ServeFrontDoor::stop() {
    impl_->stop_requested = true;
    if (impl_->run_started) {
        // listen_after_bind ignores a stop that lands before it is running.
        for (int i = 0; i < 2000 && !impl_->server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    {
        std::lock_guard lock(impl_->streams_mutex);
        impl_->stopping = true;
        for (const auto& stream : impl_->streams) stream->close();
    }
    impl_->server.stop();
}

std::string ServeFrontDoor::address() const { return fmt::format("{}/#token={}", impl_->origin(), impl_->token); }

}  // namespace tavrins::shell
