/*
 * Turns a connection's answer into an open-ended chunked body of server-sent events. Events from
 * the hub are framed in the subscriber callback, posted to the strand and queued; the first one
 * starts a write, and each completed write takes whatever has queued up since. A failed write or
 * an overlong queue calls end_, while close cancels the sources and has later frames dropped.
 * OpenStreams keeps weak references under its own mutex and ends the oldest stream when too many
 * are open.
 */
#include "shell/serve_event_stream.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "tavrins/wire/value.hpp"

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

// One chunk of a chunked body carrying `data`.
std::string body_chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

std::string event_frame(std::string_view name, const wire::Value& payload) {
    return body_chunk(fmt::format("event: {}\ndata: {}\n\n", name, wire::to_compact_json(payload)));
}

}  // namespace

EventStream::EventStream(const Strand& strand, AnswerWriter& writer)
    : strand_(strand), writer_(&writer), keep_alive_(strand) {}

void EventStream::open(const std::shared_ptr<void>& owner, ipc::EventHub& events, std::function<void()> end) {
    owner_ = owner;
    end_ = std::move(end);
    open_ = true;
    // Listening before the head leaves: an event sent once the client has
    // the head reaches it.
    subscription_ = events.subscribe([this, weak = owner_](std::string_view name, const wire::Value& payload) {
        // Held weakly, the subscription does not keep the owner alive; once locked, the posted
        // task carries it until enqueue has run.
        const auto alive = weak.lock();
        if (!alive) return;
        asio::post(strand_, [this, alive, frame = event_frame(name, payload)]() mutable { enqueue(std::move(frame)); });
    });
    enqueue(std::string(kStreamHead));
    keep_alive();
}

void EventStream::keep_alive() {
    keep_alive_.expires_after(kEventKeepAlive);
    keep_alive_.async_wait([this, owner = owner_.lock()](const std::error_code& ec) {
        if (ec || !open_) return;
        // The comment is 14 bytes long, so its chunk starts with the size line "e".
        enqueue(body_chunk(": keep-alive\n\n"));
        keep_alive();
    });
}

void EventStream::enqueue(std::string bytes) {
    if (!open_) return;
    queued_bytes_ += bytes.size();
    // Counts only what waits in queue_, not the write in flight: exactly 4194304 bytes still pass,
    // one more ends the connection.
    if (queued_bytes_ > kMaxQueuedEventBytes) return end_();
    queue_.push_back(std::move(bytes));
    if (!writing_) write_queue();
}

void EventStream::write_queue() {
    if (queue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    // Everything waiting leaves in one write.
    out_.clear();
    // Reached only with no write in flight, so out_ never changes under one.
    for (auto& frame : queue_) out_ += frame;
    queue_.clear();
    queued_bytes_ = 0;
    writer_->write(owner_.lock(), out_, [this](const std::error_code& ec) {
        if (ec) return end_();
        write_queue();
    });
}

void EventStream::close() {
    open_ = false;
    keep_alive_.cancel();
    subscription_ = {};
}

void EventStream::end_from_any_thread(std::shared_ptr<EventStream> stream) {
    // Copied first, because the lambda's capture moves stream away.
    const Strand strand = stream->strand_;
    asio::post(strand, [stream = std::move(stream)] {
        if (stream->open_) stream->end_();
    });
}

bool OpenStreams::add(const std::shared_ptr<EventStream>& stream) {
    std::vector<std::shared_ptr<EventStream>> oldest;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // Dead entries go first so they do not count towards the bound; with 16 left, a new stream
        // pushes out the front one.
        std::erase_if(streams_, [](const std::weak_ptr<EventStream>& s) { return s.expired(); });
        streams_.push_back(stream);
        while (streams_.size() > kMaxEventStreams) {
            if (auto open = streams_.front().lock()) oldest.push_back(std::move(open));
            streams_.pop_front();
        }
    }
    // Ended after the lock is released, so no stream is posted to or destroyed under mutex_.
    for (auto& open : oldest) EventStream::end_from_any_thread(std::move(open));
    return true;
}

void OpenStreams::stop() {
    std::lock_guard lock(mutex_);
    // Only turns later streams away; those already open are left running.
    stopping_ = true;
}

}  // namespace tavrins::shell::serve
