// The serve front door's event streams: a connection that asked for
// /__bridge/events turns into a stream of server-sent events, one chunk of a
// chunked body per event, with a keep-alive comment while nothing happens.
// The open streams are a bounded set of their own, so that streams never take
// the connections of the page's calls.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <asio/steady_timer.hpp>

#include "ipc/events.hpp"
#include "shell/serve_answer_writer.hpp"
#include "shell/serve_asio.hpp"

namespace tavrins::shell::serve {

// The stream of one connection, on the connection's strand: it queues each
// event's frame as it is sent and writes what is queued through the
// connection's writer.
class EventStream {
public:
    EventStream(const Strand& strand, AnswerWriter& writer);

    // Subscribes to `events`, sends the answer's head and starts the
    // keep-alive. `owner` is kept alive while a write or the keep-alive wait
    // is under way; `end` ends the connection, when a write fails or a
    // reader that takes no events lets them pile up past a bound.
    void open(const std::shared_ptr<void>& owner, ipc::EventHub& events, std::function<void()> end);
    // Ends the subscription and the keep-alive.
    void close();
    // Ends `stream`'s connection from any thread.
    static void end_from_any_thread(std::shared_ptr<EventStream> stream);

private:
    void enqueue(std::string bytes);
    void keep_alive();
    void write_queue();

    Strand strand_;
    AnswerWriter* writer_;
    std::weak_ptr<void> owner_;
    std::function<void()> end_;
    bool open_ = false;
    ipc::EventHub::Subscription subscription_;
    asio::steady_timer keep_alive_;
    std::deque<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    std::string out_;
};

// The open streams, oldest first. One page opens one stream; past the bound
// the oldest is ended (a page's event source opens a new one).
class OpenStreams {
public:
    // Registers a stream, ending the oldest past the bound; false when the
    // door is stopping.
    bool add(const std::shared_ptr<EventStream>& stream);
    void stop();

private:
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::weak_ptr<EventStream>> streams_;
};

}  // namespace tavrins::shell::serve
