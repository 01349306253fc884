// Reading a call's body, a chunk at a time against the door's body budget.

#include "shell/serve_connection.hpp"

#include <algorithm>

#include <asio/buffer.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_connection_shared.hpp"
#include "shell/serve_front_door.hpp"

namespace tavrins::shell::serve {

namespace {

// A body grows by at most this much per read, so its memory follows the
// bytes that arrived, never the length its head declares.
constexpr std::size_t kBodyChunk = 256 * 1024;

}  // namespace

// The token, then the framing, are checked before one byte of the body is read.
void Connection::handle_invoke(const BodyFraming& framing) {
    const bool keep = head_.keeps_alive();
    const bool body_pending = framing.kind != BodyFraming::Kind::None;
    if (!same_secret(head_.field("x-tavrins-token").value_or(""), door_->token))
        return answer(refusal(401, "missing or wrong token"), keep && !body_pending);
    carries_page_calls_ = true;
    // A stop starts no call: its head is enough to refuse it, and no body is waited for.
    if (stopping_) return answer(refusal(503, "shutting down"), false);
    switch (framing.kind) {
        case BodyFraming::Kind::Unsupported:
            return answer(refusal(501, "request bodies must carry a Content-Length"), false);
        case BodyFraming::Kind::Invalid:
            return answer(refusal(400, "bad Content-Length"), false);
        case BodyFraming::Kind::None:
            phase_ = ConnectionPhase::Running;
            return dispatch(std::string());
        case BodyFraming::Kind::Length:
            break;
    }
    if (framing.length > kMaxRequestBodyBytes) return answer(refusal(413, "request body too large"), false);
    phase_ = ConnectionPhase::ReadingBody;
    body_length_ = framing.length;
    body_.clear();
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(in_.size(), body_length_));
    if (!reserve_body(have)) return answer(refusal(503, "too many request bodies at once"), false);
    body_.assign(in_, 0, have);
    in_.erase(0, have);
    const auto expect = head_.field("expect");
    if (have < body_length_ && expect && *expect == "100-continue") {
        continue_out_ = "HTTP/1.1 100 Continue\r\n\r\n";
        return write_all(asio::buffer(continue_out_), [self = shared_from_this()](const std::error_code& ec) {
            if (ec || self->phase_ == ConnectionPhase::Closed) return self->close_now();
            self->arm(self->door_->limits.body_timeout);
            self->read_body();
        });
    }
    arm(door_->limits.body_timeout);
    read_body();
}

bool Connection::reserve_body(std::uint64_t bytes) {
    if (!door_->admission->reserve_body(bytes)) return false;
    reserved_body_ += bytes;
    return true;
}

void Connection::release_body() { door_->admission->release_body(std::exchange(reserved_body_, 0)); }

// Reads the body a chunk at a time, each counted in the door's body budget
// before it is read into.
void Connection::read_body() {
    if (body_.size() == body_length_) {
        disarm();
        phase_ = ConnectionPhase::Running;
        return dispatch(std::exchange(body_, {}));
    }
    // A stop came while the body arrived: its head is in, so it is refused
    // now rather than when a body that may never come has come.
    if (stopping_) {
        disarm();
        body_ = {};
        release_body();
        return answer(refusal(503, "shutting down"), false);
    }
    const std::size_t had = body_.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBodyChunk, body_length_ - had));
    if (!reserve_body(want)) {
        disarm();
        body_ = {};
        release_body();
        return answer(refusal(503, "too many request bodies at once"), false);
    }
    // Once an eighth of the body has come, its memory is taken for the whole
    // of it: a page counts only once bytes land in it, and no later growth
    // copies the body into larger memory, which at its last doubling would
    // hold it twice over.
    if (had + want > body_.capacity() && had >= body_length_ / 8) body_.reserve(body_length_);
    body_.resize(had + want);
    body_read_pending_ = true;
    socket_.async_read_some(asio::buffer(body_.data() + had, want),
                            [self = shared_from_this(), had, want](const std::error_code& ec, std::size_t n) {
                                self->body_read_pending_ = false;
                                // Closed meanwhile, it gave back its whole body count.
                                if (self->phase_ == ConnectionPhase::Closed) return;
                                self->body_.resize(had + n);
                                self->door_->admission->release_body(want - n);
                                self->reserved_body_ -= want - n;
                                // Ended by a stop, the read leaves the refusal to read_body.
                                if (ec && !(ec == asio::error::operation_aborted && self->stopping_))
                                    return self->close_now();
                                self->read_body();
                            });
}

}  // namespace tavrins::shell::serve
