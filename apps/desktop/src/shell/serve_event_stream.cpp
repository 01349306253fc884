#include "shell/serve_event_stream.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <asio/buffer.hpp>

#include "shell/serve_connection.hpp"

namespace tavrins::shell::serve {

namespace {

constexpr auto kEventKeepAlive = std::chrono::seconds(15);

// One page opens one stream; a few tabs and reloads fit.
constexpr std::size_t kMaxEventStreams = 16;

// A stream whose reader has stopped taking events is closed past this.
constexpr std::size_t kMaxQueuedEventBytes = 4 * 1024 * 1024;

constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

std::string event_frame(std::string_view name, const wire::Value& payload) {
    return fmt::format("event: {}\ndata: {}\n\n", name, wire::to_compact_json(payload));
}

}  // namespace

std::string body_chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

EventStream::EventStream(const asio::strand<asio::io_context::executor_type>& strand) : keep_alive_(strand) {}

void EventStream::open(const std::shared_ptr<Connection>& owner, ipc::EventHub& events) {
    // Listening before the head leaves: an event sent once the client has
    // the head reaches it.
    std::weak_ptr<Connection> weak = owner;
    subscription_ = events.subscribe([weak](std::string_view name, const wire::Value& payload) {
        if (const auto self = weak.lock()) self->push_event(event_frame(name, payload));
    });
    enqueue(owner, std::string(kStreamHead));
    keep_alive(owner);
}

void EventStream::keep_alive(const std::shared_ptr<Connection>& owner) {
    keep_alive_.expires_after(kEventKeepAlive);
    keep_alive_.async_wait([this, owner](const std::error_code& ec) {
        if (ec || !owner->streaming()) return;
        enqueue(owner, body_chunk(": keep-alive\n\n"));
        keep_alive(owner);
    });
}

void EventStream::enqueue(const std::shared_ptr<Connection>& owner, std::string bytes) {
    if (!owner->streaming()) return;
    queued_bytes_ += bytes.size();
    if (queued_bytes_ > kMaxQueuedEventBytes) return owner->close_now();
    queue_.push_back(std::move(bytes));
    if (!writing_) write_queue(owner);
}

void EventStream::write_queue(const std::shared_ptr<Connection>& owner) {
    if (queue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    // Everything waiting leaves in one write.
    out_.clear();
    for (auto& frame : queue_) out_ += frame;
    queue_.clear();
    queued_bytes_ = 0;
    owner->write_stream(out_, [this, owner](const std::error_code& ec) {
        if (ec) return owner->close_now();
        write_queue(owner);
    });
}

void EventStream::close() {
    keep_alive_.cancel();
    subscription_ = {};
}

bool OpenStreams::add(const std::shared_ptr<Connection>& stream) {
    std::vector<std::shared_ptr<Connection>> oldest;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        std::erase_if(streams_, [](const std::weak_ptr<Connection>& s) { return s.expired(); });
        streams_.push_back(stream);
        while (streams_.size() > kMaxEventStreams) {
            if (auto open = streams_.front().lock()) oldest.push_back(std::move(open));
            streams_.pop_front();
        }
    }
    for (const auto& open : oldest) open->close();
    return true;
}

void OpenStreams::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
}

}  // namespace tavrins::shell::serve
