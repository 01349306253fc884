// Reading a request's head, and the guards and routes it meets once read.

#include "shell/serve_connection.hpp"

#include <asio/buffer.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_connection_shared.hpp"

namespace tavrins::shell::serve {

void Connection::await_head() {
    awaiting_head_since_ = std::chrono::steady_clock::now().time_since_epoch().count();
    phase_ = ConnectionPhase::AwaitingHead;
    arm(in_.empty() ? door_->limits.idle_timeout : door_->limits.head_timeout);
    try_head();
}

// `unchecked`: where the bytes not yet checked for bare line feeds begin.
void Connection::try_head(std::size_t unchecked) {
    const auto end = in_.find("\r\n\r\n");
    if (end != std::string::npos && end + 4 <= kMaxRequestHeadBytes) {
        disarm();
        const std::string text = in_.substr(0, end + 4);
        in_.erase(0, end + 4);
        return handle_head(text);
    }
    if (end != std::string::npos || in_.size() > kMaxRequestHeadBytes) {
        disarm();
        return answer(refusal(431, "request head too large"), false);
    }
    if (has_bare_line_feed(in_, unchecked)) {
        disarm();
        return answer(refusal(400, "a line of the head ends without a carriage return"), false);
    }
    std::error_code waiting;
    if (close_when_idle_ && socket_.available(waiting) == 0) {
        disarm();
        return answer_stop_on_idle();
    }
    const std::size_t had = in_.size();
    in_.resize(had + kReadChunk);
    socket_.async_read_some(asio::buffer(in_.data() + had, kReadChunk),
                            [self = shared_from_this(), had](const std::error_code& ec, std::size_t n) {
                                self->in_.resize(had + n);
                                // Stopped for the end of a stop: the head is read on as far
                                // as its bytes have come, and answered once nothing more of
                                // it waits to be read.
                                if (ec == asio::error::operation_aborted && self->close_when_idle_ &&
                                    self->phase_ == ConnectionPhase::AwaitingHead)
                                    return self->try_head(had);
                                if (ec) return self->close_now();
                                if (n > 0 && self->stopping_) self->door_->admission->request_bytes_came();
                                if (had == 0 && n > 0) self->arm(self->door_->limits.head_timeout);
                                self->try_head(had);
                            });
}

void Connection::handle_head(const std::string& text) {
    call_command_.clear();
    auto parsed = parse_request_head(text);
    if (!parsed) return answer(refusal(400, parsed.error().text), false);
    head_ = std::move(*parsed);
    const BodyFraming framing = body_framing(head_);
    // Any answer given before the body is read ends the connection.
    const bool body_pending = framing.kind != BodyFraming::Kind::None;
    const bool keep = head_.keeps_alive() && !body_pending;

    // Host and Origin guard every request: a page of another site, or a
    // name that merely resolves to this machine, gets nothing.
    if (head_.count("host") != 1 || head_.field("host") != door_->host())
        return answer(refusal(403, "forbidden host"), keep);
    if (const auto origin = head_.field("origin"); head_.count("origin") > 1 || (origin && *origin != door_->origin()))
        return answer(refusal(403, "forbidden origin"), keep);

    const auto path = head_.path();
    if (head_.method == "POST" && path == "/__bridge/invoke") return handle_invoke(framing);
    if (body_pending) {
        if (framing.kind == BodyFraming::Kind::Unsupported)
            return answer(refusal(501, "request bodies must carry a Content-Length"), false);
        if (framing.kind == BodyFraming::Kind::Invalid) return answer(refusal(400, "bad Content-Length"), false);
    }
    if (head_.method == "GET" && path == "/__bridge/events") return handle_events(keep);
    if (head_.method == "GET" || head_.method == "HEAD") return handle_asset(keep);
    answer(refusal(404, "not found"), keep);
}

}  // namespace tavrins::shell::serve
