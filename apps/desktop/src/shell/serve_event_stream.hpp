// The serve front door's event streams: a connection that asked for
// /__bridge/events turns into a stream of server-sent events, one chunk of a
// chunked body per event, with a keep-alive comment while nothing happens.
// The open streams are a bounded set of their own, so that streams never take
// the connections of the page's calls.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "ipc/events.hpp"

namespace tavrins::shell::serve {

class Connection;

// One chunk of a chunked body carrying `data`.
[[nodiscard]] std::string body_chunk(std::string_view data);

// The stream of one connection. It lives in its connection and runs on the
// connection's strand; every step gets the connection, which it keeps
// alive while a write or the keep-alive wait is under way.
class EventStream {
public:
    explicit EventStream(const asio::strand<asio::io_context::executor_type>& strand);

    // Subscribes to `events`, sends the response head and starts the keep-alive.
    void open(const std::shared_ptr<Connection>& owner, ipc::EventHub& events);
    // Queues `bytes` and writes what is queued unless a write is under way.
    // A reader that takes no events while they pile up past a bound is cut.
    void enqueue(const std::shared_ptr<Connection>& owner, std::string bytes);
    // Ends the subscription and the keep-alive.
    void close();

private:
    void keep_alive(const std::shared_ptr<Connection>& owner);
    void write_queue(const std::shared_ptr<Connection>& owner);

    ipc::EventHub::Subscription subscription_;
    asio::steady_timer keep_alive_;
    std::deque<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    std::string out_;
};

// The open streams, oldest first. One page opens one stream; past the bound
// the oldest is closed (a page's event source opens a new one).
class OpenStreams {
public:
    // Registers a stream, closing the oldest past the bound; false when the
    // door is stopping.
    bool add(const std::shared_ptr<Connection>& stream);
    void stop();

private:
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::weak_ptr<Connection>> streams_;
};

}  // namespace tavrins::shell::serve
