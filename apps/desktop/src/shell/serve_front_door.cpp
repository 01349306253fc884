#include "shell/serve_front_door.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <atomic>

#include <fmt/format.h>
#include <httplib.h>

namespace tavrins::shell {

namespace {

constexpr auto kKeepAlive = std::chrono::seconds(15);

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
    httplib::Server server;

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
        if (!same_secret(req.get_header_value("X-Tavrins-Token"), token)) return refuse(res, 401, "missing or wrong token");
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
        auto subscription = std::make_shared<ipc::EventHub::Subscription>(
            events->subscribe([stream](std::string_view name, const wire::Value& payload) {
                stream->push(sse_frame(name, payload));
            }));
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
    s.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        return self->trusted_request(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                               : httplib::Server::HandlerResponse::Handled;
    });
    s.Post("/__bridge/invoke", [self](const httplib::Request& req, httplib::Response& res) { self->handle_invoke(req, res); });
    s.Get("/__bridge/events", [self](const httplib::Request& req, httplib::Response& res) { self->handle_events(req, res); });
    s.Get(".*", [self](const httplib::Request& req, httplib::Response& res) { self->handle_asset(req, res); });
}

ServeFrontDoor::~ServeFrontDoor() { stop(); }

std::expected<std::uint16_t, std::string> ServeFrontDoor::bind(std::uint16_t port) {
    int bound = -1;
    if (port == 0) {
        bound = impl_->server.bind_to_any_port("127.0.0.1");
    } else if (impl_->server.bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}", port));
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

std::string ServeFrontDoor::address() const {
    return fmt::format("{}/#token={}", impl_->origin(), impl_->token);
}

}  // namespace tavrins::shell
