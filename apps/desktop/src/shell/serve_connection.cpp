#include "shell/serve_connection.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "shell/serve_admission.hpp"
#include "shell/serve_front_door.hpp"
#include "tavrins/platform/http_status.hpp"

namespace tavrins::shell::serve {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
// A body grows by at most this much per read, so its memory follows the
// bytes that arrived, never the length its head declares.
constexpr std::size_t kBodyChunk = 256 * 1024;
// Asio's own step for one write of a longer answer.
constexpr std::size_t kWriteStep = 64 * 1024;
// A body longer than this is parsed on the task runtime, not on the one
// thread that moves every connection's bytes: 86 MiB of Base64 took it
// from every other call for most of a second. A shorter one is parsed in
// place, sooner than a hand-over to another thread.
constexpr std::size_t kParseInPlaceBytes = 16 * 1024;

constexpr std::string_view kResolvedOpen = R"({"resolved":)";
constexpr std::string_view kResolvedClose = "}";

Answer json_answer(const wire::Value& v) { return {200, "application/json", wire::to_compact_json(v), {}}; }
Answer resolved_answer(std::shared_ptr<const std::string> resolved_json) {
    Answer out{200, "application/json", {}, {}};
    out.resolved = std::move(resolved_json);
    return out;
}
Answer refusal(int status, std::string_view why) { return {status, "text/plain; charset=utf-8", std::string(why), {}}; }

// What the end of a stop's grace answers a call whose task is still under
// way: the call may have begun to change things, and the next start
// finishes or sweeps what it began (the recovery table).
constexpr std::string_view kStoppedBeforeAnswer =
    "tavrins stopped before this call was answered; its next start finishes or undoes what the call began";

std::size_t body_size(const Answer& out) {
    return out.resolved ? kResolvedOpen.size() + out.resolved->size() + kResolvedClose.size() : out.body.size();
}

// The call a request body carries, or the refusal that answers it.
std::expected<PageCall, Answer> read_call(std::string body_text) {
    // The text goes as soon as it is parsed, and the arguments move on
    // from the parsed body: a call that carries a file's Base64 text
    // exists once in memory while the command runs, not once per step.
    auto body = wire::parse_json(std::string(std::move(body_text)));
    if (!body || !body->is_object()) return std::unexpected(refusal(400, "the body must be a JSON object"));
    const wire::Value* cmd = body->find("cmd");
    if (cmd == nullptr || !cmd->is_string()) return std::unexpected(refusal(400, "the body needs a string \"cmd\""));
    const wire::Value* window = body->find("window");

    PageCall call;
    call.command = cmd->as_string();
    call.args = body->take("args");
    call.args.clear_positions();
    call.window_label = window != nullptr && window->is_string() ? window->as_string() : "main";
    call.webview_label = call.window_label;
    call.origin = CallOrigin{true, {}};
    return call;
}

}  // namespace

BackgroundParses::~BackgroundParses() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
}

void BackgroundParses::begun() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void BackgroundParses::ended() {
    std::lock_guard lock(mutex_);
    --count_;
    idle_.notify_all();
}

void UnansweredCalls::add(std::string command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

std::vector<std::string> UnansweredCalls::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

Connection::Connection(DoorContext& door, std::uint64_t id, Strand strand, Tcp::socket socket)
    : door_(&door),
      id_(id),
      strand_(std::move(strand)),
      socket_(std::move(socket)),
      deadline_(strand_),
      stream_(strand_) {}

void Connection::start() { await_head(); }

void Connection::close() {
    asio::post(strand_, [self = shared_from_this()] { self->close_now(); });
}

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

bool Connection::all_acknowledged() {
    int queued = 0;
    return ::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) == 0 && queued == 0;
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

bool Connection::owes_answer() const {
    switch (phase_.load()) {
        case ConnectionPhase::Running:
        case ConnectionPhase::FetchingAsset:
        case ConnectionPhase::Writing:
            return true;
        default:
            return false;
    }
}

std::chrono::steady_clock::time_point Connection::awaiting_head_since() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(awaiting_head_since_.load()));
}

void Connection::resume_answer(std::uint64_t reserved) {
    asio::post(strand_, [self = shared_from_this(), reserved] { self->write_reserved_answer(reserved); });
}

void Connection::resume_call() {
    asio::post(strand_, [self = shared_from_this()] { self->start_waiting_call(); });
}

void Connection::cut_if_stalled(std::chrono::steady_clock::duration grace) {
    asio::post(strand_, [self = shared_from_this(), grace] {
        if (self->phase_ != ConnectionPhase::Writing || self->answer_reservation_ == 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (const auto acked = self->acknowledged(); acked > self->acked_seen_) {
            self->acked_seen_ = acked;
            self->acked_seen_at_ = now;
            return;
        }
        if (now - self->acked_seen_at_ >= grace) self->close_now();
    });
}

void Connection::push_event(std::string frame) {
    asio::post(strand_, [self = shared_from_this(), frame = std::move(frame)]() mutable {
        self->stream_.enqueue(self, body_chunk(frame));
    });
}

void Connection::write_stream(const std::string& bytes, std::function<void(const std::error_code&)> done) {
    write_all(asio::buffer(bytes), std::move(done));
}

void Connection::arm(std::chrono::steady_clock::duration after) {
    const auto generation = ++deadline_generation_;
    deadline_.expires_after(after);
    deadline_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
        if (!ec && generation == self->deadline_generation_) self->close_now();
    });
}

// The deadline of a write: the stall bound from the last time the peer was
// seen to take bytes. The kernel's taking more is not proof enough: on a
// slow link its send buffer takes longer than the bound to drain, so a peer
// that is still receiving would be cut while the kernel waits for buffer
// space. What the peer acknowledged counts too, checked when the bound runs out.
void Connection::arm_write() {
    acknowledged_at_arm_ = acknowledged();
    const auto generation = ++deadline_generation_;
    deadline_.expires_after(door_->limits.write_stall);
    deadline_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
        if (ec || generation != self->deadline_generation_) return;
        if (self->acknowledged() > self->acknowledged_at_arm_) return self->arm_write();
        self->close_now();
    });
}

// Bytes of this connection's answers that the peer has acknowledged: those
// the kernel took less those still in its send queue, unsent or
// unacknowledged. Unknown, it counts as no progress.
std::uint64_t Connection::acknowledged() {
    int queued = 0;
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return acknowledged_at_arm_;
    return taken_ - std::min<std::uint64_t>(taken_, static_cast<std::uint64_t>(queued));
}

void Connection::disarm() {
    ++deadline_generation_;
    deadline_.cancel();
}

// Writes all of `buffers`, cut off (with the connection) when the peer takes
// no byte for the stall bound: a client that stops reading keeps its
// connection only that long, and one that reads slowly keeps it.
template <class Buffers, class Done>
void Connection::write_all(const Buffers& buffers, Done done) {
    write_taken_ = 0;
    auto progress = [self = shared_from_this(), first = true](const std::error_code& ec, std::size_t total) mutable {
        if (ec) return std::size_t{0};
        const bool took = total > self->write_taken_;
        self->taken_ += total - self->write_taken_;
        self->write_taken_ = total;
        if (first || took) self->arm_write();
        first = false;
        return kWriteStep;
    };
    asio::async_write(
        socket_, buffers, std::move(progress),
        [self = shared_from_this(), done = std::move(done)](const std::error_code& ec, std::size_t total) mutable {
            self->taken_ += total - std::min(total, self->write_taken_);
            self->disarm();
            done(ec);
        });
}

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

// Parses the body, here when it is short and on the task runtime when not,
// then starts the call on this connection's strand. The body stays counted
// in the door's body budget until its text is gone.
void Connection::dispatch(std::string body_text) {
    if (body_text.size() <= kParseInPlaceBytes) {
        auto call = read_call(std::move(body_text));
        release_body();
        return begin_call(std::move(call));
    }
    const std::uint64_t counted = std::exchange(reserved_body_, 0);
    DoorContext* door = door_;
    door->parses->begun();
    asio::post(door->bridge->task_pool(),
               [self = shared_from_this(), door, counted, text = std::move(body_text)]() mutable {
                   auto call = read_call(std::move(text));
                   door->admission->release_body(counted);
                   auto strand = self->strand_;
                   asio::post(strand, [self = std::move(self), call = std::move(call)]() mutable {
                       if (self->phase_ == ConnectionPhase::Running) self->begin_call(std::move(call));
                   });
                   door->parses->ended();
               });
}

void Connection::begin_call(std::expected<PageCall, Answer> call) {
    const bool keep = head_.keeps_alive();
    if (!call) return answer(std::move(call.error()), keep);
    // A stop lets the calls under way finish, and starts no other.
    if (stopping_) return answer(refusal(503, "shutting down"), false);
    call_command_ = call->command;
    // The command runs on the task runtime; this connection waits without a
    // thread and takes the answer on its own strand. An answer the command
    // keeps leaves at once from this thread instead: no task to start and
    // none to wait for.
    std::weak_ptr<Connection> weak = weak_from_this();
    CallAnswer answers{
        .settle =
            [weak, keep](bool resolved, wire::Value value) {
                wire::Value out{wire::Object{}};
                out.set(resolved ? "resolved" : "rejected", std::move(value));
                answer_later(weak, json_answer(out), keep);
            },
        // A result leaves as the command wrote it, its text untouched.
        .resolved =
            [weak, keep](std::shared_ptr<const std::string> json) {
                answer_later(weak, resolved_answer(std::move(json)), keep);
            },
        .kept = [this,
                 keep](std::shared_ptr<const std::string> kept) { answer(resolved_answer(std::move(kept)), keep); }};
    if (door_->bridge->answer_without_task(*call, answers)) return;
    if (!door_->admission->start_call(weak)) {
        waiting_call_.emplace(std::move(*call), std::move(answers));
        return;
    }
    call_running_ = true;
    door_->bridge->start_task(std::move(*call), std::move(answers));
}

void Connection::start_waiting_call() {
    if (phase_ != ConnectionPhase::Running || !waiting_call_) return door_->admission->end_call();
    auto [call, answers] = std::move(*waiting_call_);
    waiting_call_.reset();
    call_running_ = true;
    door_->bridge->start_task(std::move(call), std::move(answers));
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

void Connection::end_running_call() {
    if (std::exchange(call_running_, false)) door_->admission->end_call();
}

void Connection::release_answer_reservation() {
    writes_reserved_answer_ = false;
    if (const auto reserved = std::exchange(answer_reservation_, 0); reserved > 0)
        door_->admission->release_answer(reserved);
}

// Takes an answer from another thread onto this connection's strand.
void Connection::answer_later(const std::weak_ptr<Connection>& weak, Answer out, bool keep) {
    const auto self = weak.lock();
    if (!self) return;
    asio::post(self->strand_, [self, keep, out = std::move(out)]() mutable {
        if (self->phase_ == ConnectionPhase::Running) self->answer_when_reserved(std::move(out), keep);
    });
}

// The asset is decompressed on the door's asset threads, afresh for each
// request, and answered back on this connection's strand.
void Connection::handle_asset(bool keep) {
    phase_ = ConnectionPhase::FetchingAsset;
    asio::post(*door_->asset_work,
               [self = shared_from_this(), keep, target = head_.target, head_only = head_.method == "HEAD"] {
                   // A connection pushed out while it waited needs no answer.
                   if (self->phase_ != ConnectionPhase::FetchingAsset) return;
                   // The raw request target: the resolver does its own cutting and decoding.
                   auto found = resolve_asset_request(*self->door_->assets, target);
                   Answer out{found.status, std::move(found.content_type), std::move(found.body),
                              fmt::format("Access-Control-Allow-Origin: {}\r\n", self->door_->origin())};
                   if (head_only) {
                       out.extra_fields += fmt::format("Content-Length: {}\r\n", out.body.size());
                       out.body.clear();
                       out.head_only = true;
                   }
                   asio::post(self->strand_, [self, keep, out = std::move(out)]() mutable {
                       if (self->phase_ == ConnectionPhase::FetchingAsset) self->answer(std::move(out), keep);
                   });
               });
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

void Connection::handle_events(bool keep) {
    if (!same_secret(head_.query_parameter("token").value_or(""), door_->token))
        return answer(refusal(401, "missing or wrong token"), keep);
    if (!door_->streams->add(shared_from_this())) return answer(refusal(503, "shutting down"), false);
    phase_ = ConnectionPhase::Streaming;
    stream_.open(shared_from_this(), *door_->events);
    // The stream's client sends nothing more; its end is the stream's end.
    drain();
}

void Connection::close_now() {
    if (phase_ == ConnectionPhase::Closed) return;
    // A write under way still reads its answer; its end releases the reservation.
    if (phase_ != ConnectionPhase::Writing) release_answer_reservation();
    if (stopping_ && owes_answer())
        door_->unanswered->add(call_command_.empty() ? fmt::format("{} {}", head_.method, head_.path())
                                                     : call_command_);
    phase_ = ConnectionPhase::Closed;
    waiting_answer_.reset();
    waiting_call_.reset();
    end_running_call();
    disarm();
    stream_.close();
    body_ = {};
    release_body();
    std::error_code ec;
    socket_.shutdown(Tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    door_->admission->forget(id_);
}

}  // namespace tavrins::shell::serve
