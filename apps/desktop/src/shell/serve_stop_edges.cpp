// What a connection does at each edge of a stop: its start, the end of its
// linger and the end of its grace.

#include "shell/serve_connection.hpp"

#include <sys/socket.h>

#include <asio/post.hpp>

#include "shell/serve_connection_shared.hpp"

namespace tavrins::shell::serve {

namespace {

// What the end of a stop's grace answers a call whose task is still under
// way: the call may have begun to change things, and the next start
// finishes or sweeps what it began (the recovery table).
constexpr std::string_view kStoppedBeforeAnswer =
    "tavrins stopped before this call was answered; its next start finishes or undoes what the call began";

}  // namespace

void Connection::finish_for_stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stopping_ = true;
        switch (self->phase_.load()) {
            case ConnectionPhase::Streaming:
                return self->close_now();
            case ConnectionPhase::Running:
                // A call that waits for a task slot has started nothing.
                if (self->waiting_call_) {
                    self->waiting_call_.reset();
                    return self->answer(refusal(503, "shutting down"), false);
                }
                return;
            case ConnectionPhase::ReadingBody:
                // Its call has not started and its body may never come:
                // waiting for it would hold the stop for nothing, and
                // closing would leave its client not knowing whether the
                // call was made. The read under way ends, and read_body
                // refuses it (a "100 Continue" being written ends first).
                if (self->body_read_pending_) {
                    std::error_code ec;
                    self->socket_.cancel(ec);
                }
                return;
            case ConnectionPhase::AwaitingHead:  // a request may be on its way: it is read and refused
            case ConnectionPhase::Lingering:     // its client is still taking its answer
            case ConnectionPhase::FetchingAsset:
            case ConnectionPhase::Writing:
            case ConnectionPhase::Closed:
                return;
        }
    });
}

void Connection::close_when_idle() {
    asio::post(strand_, [self = shared_from_this()] {
        if (!std::exchange(self->close_when_idle_, true) && self->phase_ == ConnectionPhase::AwaitingHead) {
            // The head's read under way ends; what it had found decides (try_head).
            std::error_code ec;
            self->socket_.cancel(ec);
        }
        // Its client has all of its answer, and what it still sends would only be dropped.
        if (self->phase_ == ConnectionPhase::Lingering && self->all_acknowledged()) self->close_now();
    });
}

// The stop's last word on a connection that waits for a request, with
// nothing of one left to read: a request its client sends now crosses this
// answer and reads it as its own, and one begun is answered too, rather
// than either meeting a closed connection that leaves its client not
// knowing whether its call was made. A client that sent nothing finds
// bytes on a kept connection it did not ask for, which any client's pool
// takes as a connection to drop.
void Connection::answer_stop_on_idle() { answer(refusal(503, "shutting down"), false); }

void Connection::end_for_stop() {
    asio::post(strand_, [self = shared_from_this()] {
        switch (self->phase_.load()) {
            case ConnectionPhase::Running:
            case ConnectionPhase::FetchingAsset:
                self->send_last_word(refusal(503, kStoppedBeforeAnswer));
                break;
            case ConnectionPhase::AwaitingHead:
                self->send_last_word(refusal(503, "shutting down"));
                break;
            default:
                break;
        }
        self->close_now();
    });
}

// The door's loop ends right after this, so the answer cannot wait for its
// write: it goes in one try, which a connection with nothing of an answer
// under way has all the room for.
void Connection::send_last_word(const Answer& out) {
    const std::string bytes = head_of(out, false) + out.body;
    (void)::send(socket_.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace tavrins::shell::serve
