// A connection that turns into the page's event stream.

#include "shell/serve_connection.hpp"

#include <asio/buffer.hpp>
#include <asio/post.hpp>

#include "shell/serve_connection_shared.hpp"
#include "shell/serve_front_door.hpp"

namespace tavrins::shell::serve {

void Connection::push_event(std::string frame) {
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
        self->stream_.enqueue(self, body_chunk(frame));
    });
}

void Connection::write_stream(const std::string& bytes, std::function<void(const std::error_code&)> done) {
    write_all(asio::buffer(bytes), std::move(done));
}

void Connection::handle_events(bool keep) {
    if (!same_secret(head_.query_parameter("token").value_or(""), door_->token))
        return answer(refusal(401, "missing or wrong token"), keep);
    if (!door_->streams->add(shared_from_this())) return answer(refusal(503, "shutting down"), false);
    phase_ = ConnectionPhase::Streaming;
    stream_.open(shared_from_this(), *door_->events);
    // The stream's client sends nothing more; its end is the stream's end.
    drain();
}

}  // namespace tavrins::shell::serve
