// Answering: a command's answer reserved in the door's answer budget, every
// answer written in one gathered write, then the next request or the
// linger before the close.

#include "shell/serve_connection.hpp"

#include <array>

#include <asio/buffer.hpp>
#include <asio/post.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_connection_shared.hpp"
#include "tavrins/platform/http_status.hpp"

namespace tavrins::shell::serve {

namespace {

constexpr std::string_view kResolvedOpen = R"({"resolved":)";
constexpr std::string_view kResolvedClose = "}";

std::size_t body_size(const Answer& out) {
    return out.resolved ? kResolvedOpen.size() + out.resolved->size() + kResolvedClose.size() : out.body.size();
}

}  // namespace

void Connection::resume_answer(std::uint64_t reserved) {
    asio::post(strand_, [self = shared_from_this(), reserved] { self->write_reserved_answer(reserved); });
}

// A command's answer: written once the door's answer budget has reserved
// its bytes. Until then it waits here, and its call still counts as
// running, so that no further task brings another answer to buffer.
void Connection::answer_when_reserved(Answer out, bool keep) {
    const std::uint64_t size = body_size(out);
    waiting_answer_.emplace(std::move(out), keep);
    if (size <= kUnreservedAnswerBytes) return write_reserved_answer(0);
    if (door_->admission->reserve_answer(size, weak_from_this())) write_reserved_answer(size);
}

// `reserved`: what the door's answer budget counts for this answer.
void Connection::write_reserved_answer(std::uint64_t reserved) {
    answer_reservation_ = reserved;
    if (phase_ != ConnectionPhase::Running || !waiting_answer_) {
        waiting_answer_.reset();
        return release_answer_reservation();
    }
    auto [out, keep] = std::move(*waiting_answer_);
    waiting_answer_.reset();
    end_running_call();
    answer(std::move(out), keep);
}

void Connection::release_answer_reservation() {
    writes_reserved_answer_ = false;
    if (const auto reserved = std::exchange(answer_reservation_, 0); reserved > 0)
        door_->admission->release_answer(reserved);
}

std::string Connection::head_of(const Answer& out, bool keep) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}", out.status,
                                   platform::reason_phrase(out.status), out.content_type, out.extra_fields);
    if (!out.head_only) head += fmt::format("Content-Length: {}\r\n", body_size(out));
    head += keep ? "Keep-Alive: timeout=30\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

// Writes one answer in one gathered write; then reads the next request, or
// ends the connection.
void Connection::answer(Answer out, bool keep) {
    phase_ = ConnectionPhase::Writing;
    keep = keep && !stopping_;
    head_out_ = head_of(out, keep);
    body_out_ = std::move(out.body);
    resolved_out_ = std::move(out.resolved);
    if (answer_reservation_ > 0) {
        acked_seen_ = acknowledged();
        acked_seen_at_ = std::chrono::steady_clock::now();
        writes_reserved_answer_ = true;
    }
    std::array<asio::const_buffer, 4> parts{asio::buffer(head_out_), asio::buffer(body_out_)};
    if (resolved_out_) {
        parts[1] = asio::buffer(kResolvedOpen);
        parts[2] = asio::buffer(*resolved_out_);
        parts[3] = asio::buffer(kResolvedClose);
    }
    write_all(parts, [self = shared_from_this(), keep](const std::error_code& ec) {
        // Given back whole: a connection kept alive would otherwise keep the
        // largest answer it ever wrote.
        self->body_out_ = std::string();
        self->resolved_out_.reset();
        self->release_answer_reservation();
        if (ec) return self->close_now();
        // An answer that promised to keep the connection keeps it, a stop
        // that came meanwhile too: the client may send its next request at
        // once, and is answered 503 instead of meeting a closed connection.
        if (keep) return self->await_head();
        self->linger();
    });
}

// Ends the sending side and drops what the client still sends, for a short
// while, so that the client reads the answer before the close.
void Connection::linger() {
    phase_ = ConnectionPhase::Lingering;
    std::error_code ec;
    socket_.shutdown(Tcp::socket::shutdown_send, ec);
    if (ec) return close_now();
    arm(door_->limits.unread_body_linger);
    drain();
}

void Connection::drain() {
    in_.resize(kReadChunk);
    socket_.async_read_some(asio::buffer(in_), [self = shared_from_this()](const std::error_code& ec, std::size_t) {
        if (ec) return self->close_now();
        self->drain();
    });
}

}  // namespace tavrins::shell::serve
