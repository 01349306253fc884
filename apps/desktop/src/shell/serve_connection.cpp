#include "shell/serve_connection.hpp"

#include <utility>

#include <fmt/format.h>
#include <asio/buffer.hpp>
#include <asio/post.hpp>

#include "shell/serve_asset_fetch.hpp"
#include "shell/serve_route.hpp"

namespace tavrins::shell::serve {

namespace {

constexpr std::size_t kDiscardChunk = 16 * 1024;

// Written before a body is read, to a client that waits for leave to send it.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// What the end of a stop's grace answers a call whose task is still under
// way: the call may have begun to change things, and the next start
// finishes or sweeps what it began (the recovery table).
constexpr std::string_view kStoppedBeforeAnswer =
    "tavrins stopped before this call was answered; its next start finishes or undoes what the call began";

}  // namespace

Connection::Connection(DoorContext& door, std::uint64_t id, Strand strand, Tcp::socket socket)
    : door_(&door),
      id_(id),
      strand_(std::move(strand)),
      socket_(std::move(socket)),
      deadline_(strand_),
      heads_(socket_),
      body_(socket_, *door.admission),
      call_(door, strand_),
      writer_(socket_, strand_, door.limits, *door.admission),
      stream_(strand_, writer_) {}

void Connection::start() { await_head(); }

void Connection::close() {
    asio::post(strand_, [self = shared_from_this()] { self->close_now(); });
}

void Connection::arm(std::chrono::steady_clock::duration after) {
    deadline_.arm(shared_from_this(), after, [this] { close_now(); });
}

void Connection::await_head() {
    standing_.awaiting_head_since = std::chrono::steady_clock::now().time_since_epoch().count();
    standing_.phase = ConnectionPhase::AwaitingHead;
    arm(heads_.holds_bytes() ? door_->limits.head_timeout : door_->limits.idle_timeout);
    heads_.read(
        shared_from_this(),
        [this](bool first) {
            if (stopping_) door_->admission->request_bytes_came();
            if (first) arm(door_->limits.head_timeout);
        },
        [this](HeadReader::Outcome outcome, std::string text) { head_read(outcome, std::move(text)); });
}

void Connection::head_read(HeadReader::Outcome outcome, std::string text) {
    if (standing_.phase == ConnectionPhase::Closed) return;
    deadline_.disarm();
    switch (outcome) {
        case HeadReader::Outcome::Head:
            return route_head(text);
        case HeadReader::Outcome::TooLarge:
            return answer(refusal(431, "request head too large"), false);
        case HeadReader::Outcome::BareLineFeed:
            return answer(refusal(400, "a line of the head ends without a carriage return"), false);
        case HeadReader::Outcome::NothingWaiting:
            // The stop's last word on a connection that waits for a request,
            // with nothing of one left to read: a request its client sends
            // now crosses this answer and reads it as its own, and one begun
            // is answered too, rather than either meeting a closed connection
            // that leaves its client not knowing whether its call was made. A
            // client that sent nothing finds bytes on a kept connection it did
            // not ask for, which any client's pool takes as a connection to
            // drop.
            return answer(refusal(503, "shutting down"), false);
        case HeadReader::Outcome::Failed:
            return close_now();
    }
}

void Connection::route_head(const std::string& text) {
    call_.end();
    auto parsed = parse_request_head(text);
    if (!parsed) return answer(refusal(400, parsed.error().text), false);
    head_ = std::move(*parsed);
    Route found = route_request(head_, *door_, stopping_);
    if (found.carries_token) standing_.carries_page_calls = true;
    switch (found.to) {
        case Route::To::Refusal:
            return answer(std::move(found.refusal), found.keep);
        case Route::To::Call:
            return read_call_body(found.body_length);
        case Route::To::Events:
            return open_stream();
        case Route::To::Asset:
            return serve_asset(found.keep);
    }
}

void Connection::read_call_body(std::uint64_t length) {
    standing_.phase = ConnectionPhase::ReadingBody;
    if (!body_.begin(length, heads_.take_received(length)))
        return answer(refusal(503, "too many request bodies at once"), false);
    const auto expect = head_.field("expect");
    if (body_.awaits_bytes() && expect && *expect == "100-continue") {
        return writer_.write(shared_from_this(), kContinue, [this](const std::error_code& ec) {
            if (ec || standing_.phase == ConnectionPhase::Closed) return close_now();
            arm(door_->limits.body_timeout);
            read_body();
        });
    }
    arm(door_->limits.body_timeout);
    read_body();
}

void Connection::read_body() {
    body_.read(shared_from_this(), [this](BodyReader::Outcome outcome, ReceivedBody body) {
        if (standing_.phase == ConnectionPhase::Closed) return;
        deadline_.disarm();
        switch (outcome) {
            case BodyReader::Outcome::Whole:
                return run_call(std::move(body));
            case BodyReader::Outcome::OverBudget:
                return answer(refusal(503, "too many request bodies at once"), false);
            case BodyReader::Outcome::Stopped:
                return answer(refusal(503, "shutting down"), false);
            case BodyReader::Outcome::Failed:
                return close_now();
        }
    });
}

void Connection::run_call(ReceivedBody body) {
    standing_.phase = ConnectionPhase::Running;
    call_.run(shared_from_this(), std::move(body), head_.keeps_alive(),
              [this](Answer out, bool keep, std::optional<AnswerReservation> reservation) {
                  if (standing_.phase == ConnectionPhase::Running) answer(std::move(out), keep, std::move(reservation));
              });
}

void Connection::serve_asset(bool keep) {
    standing_.phase = ConnectionPhase::FetchingAsset;
    serve::fetch_asset(
        shared_from_this(), *door_, strand_, head_.target, head_.method == "HEAD",
        [this] { return standing_.phase == ConnectionPhase::FetchingAsset; },
        [this, keep](Answer out) { answer(std::move(out), keep); });
}

void Connection::open_stream() {
    // Ended with its connection, which it keeps alive while it is named.
    const std::shared_ptr<EventStream> stream(shared_from_this(), &stream_);
    if (!door_->streams->add(stream)) return answer(refusal(503, "shutting down"), false);
    standing_.phase = ConnectionPhase::Streaming;
    stream_.open(shared_from_this(), *door_->events, [this] { close_now(); });
    // The stream's client sends nothing more; its end is the stream's end.
    discard_until_closed();
}

void Connection::answer(Answer out, bool keep, std::optional<AnswerReservation> reservation) {
    standing_.phase = ConnectionPhase::Writing;
    keep = keep && !stopping_;
    writer_.write_answer(shared_from_this(), std::move(out), keep, std::move(reservation),
                         [this, keep](const std::error_code& ec) {
                             if (ec) return close_now();
                             // An answer that promised to keep the connection keeps it, a
                             // stop that came meanwhile too: the client may send its next
                             // request at once, and is answered 503 instead of meeting a
                             // closed connection.
                             if (keep) return await_head();
                             close_gracefully();
                         });
}

void Connection::close_gracefully() {
    standing_.phase = ConnectionPhase::ClosingGracefully;
    std::error_code ec;
    socket_.shutdown(Tcp::socket::shutdown_send, ec);
    if (ec) return close_now();
    arm(door_->limits.unread_body_linger);
    discard_until_closed();
}

void Connection::discard_until_closed() {
    discarded_.resize(kDiscardChunk);
    socket_.async_read_some(asio::buffer(discarded_),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                                if (ec) return self->close_now();
                                self->discard_until_closed();
                            });
}

void Connection::finish_for_stop() {
    asio::post(strand_, [self = shared_from_this()] {
        self->stopping_ = true;
        // A call that waits for a task slot has started nothing.
        const bool withdrawn = self->call_.stop();
        switch (self->standing_.phase.load()) {
            case ConnectionPhase::Streaming:
                return self->close_now();
            case ConnectionPhase::Running:
                if (withdrawn) return self->answer(refusal(503, "shutting down"), false);
                return;
            case ConnectionPhase::ReadingBody:
                // Its call has not started and its body may never come:
                // waiting for it would hold the stop for nothing, and
                // closing would leave its client not knowing whether the
                // call was made. The read under way ends, and it is refused
                // (a "100 Continue" being written ends first).
                return self->body_.stop();
            case ConnectionPhase::AwaitingHead:       // a request may be on its way: it is read and refused
            case ConnectionPhase::ClosingGracefully:  // its client is still taking its answer
            case ConnectionPhase::FetchingAsset:
            case ConnectionPhase::Writing:
            case ConnectionPhase::Closed:
                return;
        }
    });
}

void Connection::close_when_idle() {
    asio::post(strand_, [self = shared_from_this()] {
        self->heads_.end_when_nothing_waits();
        // Its client has all of its answer, and what it still sends would only be dropped.
        if (self->standing_.phase == ConnectionPhase::ClosingGracefully && self->writer_.all_acknowledged())
            self->close_now();
    });
}

void Connection::end_for_stop() {
    asio::post(strand_, [self = shared_from_this()] {
        // The door's loop ends right after this, so the answer cannot wait
        // for its write.
        switch (self->standing_.phase.load()) {
            case ConnectionPhase::Running:
            case ConnectionPhase::FetchingAsset:
                self->writer_.send_without_waiting(refusal(503, kStoppedBeforeAnswer));
                break;
            case ConnectionPhase::AwaitingHead:
                self->writer_.send_without_waiting(refusal(503, "shutting down"));
                break;
            default:
                break;
        }
        self->close_now();
    });
}

void Connection::close_now() {
    if (standing_.phase == ConnectionPhase::Closed) return;
    if (stopping_ && standing_.owes_answer())
        door_->unanswered->add(call_.command().empty() ? fmt::format("{} {}", head_.method, head_.path())
                                                       : call_.command());
    standing_.phase = ConnectionPhase::Closed;
    call_.end();
    deadline_.disarm();
    stream_.close();
    body_.drop();
    std::error_code ec;
    socket_.shutdown(Tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    door_->admission->forget(id_);
}

}  // namespace tavrins::shell::serve
