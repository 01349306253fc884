#include "shell/serve_front_door.hpp"

#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/write.hpp>

#include "shell/request_head.hpp"
#include "tavrins/platform/http_status.hpp"

namespace tavrins::shell {

namespace {

using Tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;
using std::chrono::seconds;

// A burst of the page's parallel loads must not find the queue full: each
// dropped connection request waits a whole second for its retry.
constexpr int kListenBacklog = 128;

// A kept-alive connection may wait this long for its next request.
constexpr auto kIdleTimeout = seconds(30);
// From a request's first byte to the end of its head: a client that sends
// its head a line at a time is cut off here.
constexpr auto kHeadTimeout = seconds(5);
// A body comes from the page over loopback; 128 MiB take well under a second.
constexpr auto kBodyTimeout = seconds(60);
// After an answer that leaves a body unread, what the client still sends
// is read and dropped for this long, so that closing does not reset the
// connection before the client has read the answer.
constexpr auto kLingerTimeout = seconds(2);
constexpr auto kEventKeepAlive = seconds(15);
// After running out of descriptors, accepting waits this long before it
// tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// One page opens one stream; a few tabs and reloads fit. Past this the
// oldest stream is closed (a page's event source opens a new one).
constexpr std::size_t kMaxEventStreams = 16;
// A stream whose reader has stopped taking events is closed past this.
constexpr std::size_t kMaxQueuedEventBytes = 4 * 1024 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
// A body grows by at most this much per read, so its memory follows the
// bytes that arrived, never the length its head declares.
constexpr std::size_t kBodyChunk = 256 * 1024;
// Asio's own step for one write of a longer answer.
constexpr std::size_t kWriteStep = 64 * 1024;
// Threads that decompress the assets, off the one thread that moves every
// connection's bytes: a crowd of page loads keeps them busy, never the
// page's calls.
constexpr std::size_t kAssetThreads = 2;
// A connection this new that waits for its first head is pushed out only
// after those that wait for an asset: a browser sends its request at once,
// and a crowd that pushed out each newcomer before its head was read would
// let no call in.
constexpr auto kFreshGrace = std::chrono::milliseconds(100);
// A body longer than this is parsed on the task runtime, not on the one
// thread that moves every connection's bytes: 86 MiB of Base64 took it
// from every other call for most of a second. A shorter one is parsed in
// place, sooner than a hand-over to another thread.
constexpr std::size_t kParseInPlaceBytes = 16 * 1024;
// An answer up to this size passes the door's bound on answers held.
constexpr std::size_t kSmallAnswerBytes = 64 * 1024;
// Once this much of answers held has been let go and none has been held for
// a moment, the allocator is asked to give its free pages back: freed on the
// door's thread after being written on the tasks', they would stay in its
// arenas.
constexpr std::uint64_t kTrimAfterBytes = 16ull * 1024 * 1024;
constexpr auto kTrimDelay = std::chrono::milliseconds(250);
// Buffers from this size up are mapped on their own, and unmapped when
// freed. Left to move, glibc's threshold rises past the largest answer once
// one was freed, and the next answers land in the arenas' tops, which
// neither a free nor a trim gives back: 200 answers of 19 MB left 300 MB
// resident for good.
constexpr int kOwnMappingBytes = 4 * 1024 * 1024;
// While answers wait for room, a writer whose peer has acknowledged nothing
// for this long (or the write stall bound, if shorter) is cut: a peer that
// reads nothing gives its room to one that will. One that reads, however
// slowly, keeps it. Checked this often.
constexpr auto kPressedStall = std::chrono::milliseconds(500);
constexpr auto kPressureCheck = std::chrono::milliseconds(100);

std::string sse_frame(std::string_view name, const wire::Value& payload) {
    return fmt::format("event: {}\ndata: {}\n\n", name, wire::to_compact_json(payload));
}

std::string chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

struct Answer {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::string extra_fields;  // whole lines, each ending "\r\n"
    bool head_only = false;    // an answer to HEAD: the length of the body it leaves out
    // When set, the body is {"resolved":<this>}, written around the shared
    // text without copying it.
    std::shared_ptr<const std::string> resolved;
};

constexpr std::string_view kResolvedOpen = R"({"resolved":)";
constexpr std::string_view kResolvedClose = "}";

Answer json_answer(const wire::Value& v) { return {200, "application/json", wire::to_compact_json(v), {}}; }
Answer resolved_answer(std::shared_ptr<const std::string> resolved_json) {
    Answer out{200, "application/json", {}, {}};
    out.resolved = std::move(resolved_json);
    return out;
}
Answer refusal(int status, std::string_view why) { return {status, "text/plain; charset=utf-8", std::string(why), {}}; }

std::size_t body_size(const Answer& out) {
    return out.resolved ? kResolvedOpen.size() + out.resolved->size() + kResolvedClose.size() : out.body.size();
}

// The call a request body carries, or the refusal that answers it.
std::expected<PageCall, Answer> read_call(std::string body_text) {
    // The text goes as soon as it is parsed, and the arguments move on
    // from the parsed body: a call that carries a file's Base64 text
    // holds it once while the command runs, not once per step.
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

class Connection;

// What every connection shares: the listener, the bridge, the two bounded
// sets, and the room for bodies and answers.
struct Door {
    Door() = default;
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;
    // A body parsed on the task runtime posts back to its connection's
    // strand: the loop those strands run on outlives every such parse.
    ~Door() {
        std::unique_lock lock(mutex);
        parsed.wait(lock, [this] { return parsing == 0; });
    }

    DoorLimits limits;
    const AssetTable* assets = nullptr;
    PageBridge* bridge = nullptr;
    std::shared_ptr<ipc::EventHub> events;
    std::string token;
    std::uint16_t port = 0;

    asio::io_context io;
    // Ends (waiting for what runs on it) before the loop whose strands its
    // work posts to.
    asio::thread_pool asset_work{kAssetThreads};
    Tcp::acceptor acceptor{io};
    asio::steady_timer accept_pause{io};
    // Runs while answers wait for room (see kPressedStall).
    asio::steady_timer pressure{io};
    bool pressing = false;
    asio::steady_timer trim_timer{io};
    bool trim_armed = false;

    std::mutex mutex;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections;  // oldest first
    std::deque<std::weak_ptr<Connection>> streams;                     // oldest first
    bool stopping = false;
    // Bytes of request bodies received and not yet parsed, all connections.
    std::atomic<std::uint64_t> buffered_body{0};
    // Under `mutex`: the bodies being parsed on the task runtime; the
    // answer bytes held for writing and the connections that wait for room
    // for theirs (with its size), first come first; the calls whose answers
    // hold no room yet and the connections that wait to start one.
    std::size_t parsing = 0;
    std::condition_variable parsed;
    std::uint64_t held_answers = 0;
    std::uint64_t freed_since_trim = 0;
    std::deque<std::pair<std::weak_ptr<Connection>, std::uint64_t>> waiting_answers;
    std::size_t running_calls = 0;
    std::deque<std::weak_ptr<Connection>> waiting_calls;

    [[nodiscard]] std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }
    [[nodiscard]] std::string host() const { return fmt::format("127.0.0.1:{}", port); }

    // Counts `bytes` more body bytes; false (counting nothing) past the bound.
    bool reserve_body(std::uint64_t bytes) {
        std::uint64_t held = buffered_body.load();
        do {
            if (bytes > limits.max_buffered_body_bytes - std::min(held, limits.max_buffered_body_bytes)) return false;
        } while (!buffered_body.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void release_body(std::uint64_t bytes) { buffered_body -= bytes; }

    // True when `bytes` more of answers fit (and are counted); otherwise
    // `waiter` is queued and told once they are.
    bool reserve_answer(std::uint64_t bytes, const std::weak_ptr<Connection>& waiter);
    // Under `mutex`; an answer larger than the whole bound fits when none is held.
    [[nodiscard]] bool answer_fits(std::uint64_t bytes) const {
        return held_answers == 0 || bytes <= limits.max_answer_bytes - std::min(held_answers, limits.max_answer_bytes);
    }
    void release_answer(std::uint64_t bytes);
    // True when a call may start its task now (and is counted); otherwise
    // `waiter` is queued and told once it may.
    bool start_call(const std::weak_ptr<Connection>& waiter);
    void end_call();
    void press();
    void trim_soon();
    void parse_begun() {
        std::lock_guard lock(mutex);
        ++parsing;
    }
    void parse_ended() {
        std::lock_guard lock(mutex);
        --parsing;
        parsed.notify_all();
    }

    void accept_next();
    void admit(int fd);
    void forget(std::uint64_t id);
    // Registers a stream; false when the door is stopping.
    bool add_stream(const std::shared_ptr<Connection>& stream);
    void stop();
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Door& door, std::uint64_t id, Strand strand, Tcp::socket socket)
        : door_(&door),
          id_(id),
          strand_(std::move(strand)),
          socket_(std::move(socket)),
          deadline_(strand_),
          keep_alive_(strand_) {}

    void start() { await_head(); }

    // From any thread.
    void close() {
        asio::post(strand_, [self = shared_from_this()] { self->close_now(); });
    }

    // Which connections a new one may push out when the door is full, lower
    // first: one that has waited a while for a head, then one waiting for an
    // asset (nothing spent on it yet), then one whose client is taking an
    // answer, then one that has only just come and not yet had its head
    // read; each of those without the token before any that carried the
    // page's calls, so that a crowd of page loads pushes out its own kind.
    // A call under way or an open stream is never pushed out.
    enum class Eviction : std::uint8_t { Idle, FetchingAsset, Writing, Fresh };
    static constexpr int kNeverEvicted = 8;
    [[nodiscard]] int eviction(std::chrono::steady_clock::time_point now) const {
        Eviction rank = Eviction::Idle;
        switch (phase_.load()) {
            case Phase::AwaitingHead:
                rank = now - std::chrono::steady_clock::time_point(
                                 std::chrono::steady_clock::duration(idle_since_.load())) <
                               kFreshGrace
                           ? Eviction::Fresh
                           : Eviction::Idle;
                break;
            case Phase::Writing:
            case Phase::Lingering:
                rank = Eviction::Writing;
                break;
            case Phase::FetchingAsset:
                rank = Eviction::FetchingAsset;
                break;
            default:
                return kNeverEvicted;
        }
        return static_cast<int>(rank) + (page_ ? 4 : 0);
    }
    // Of the connections waiting for an asset the newest goes first: it has
    // waited least, and the older ones are nearer their answers.
    [[nodiscard]] static bool newest_goes_first(int rank) {
        return rank % 4 == static_cast<int>(Eviction::FetchingAsset);
    }

    // Told by the door, from any thread, that room it waited for is now
    // counted for it.
    void resume_answer(std::uint64_t room) {
        asio::post(strand_, [self = shared_from_this(), room] { self->answer_with_room(room); });
    }
    void resume_call() {
        asio::post(strand_, [self = shared_from_this()] { self->start_waiting_call(); });
    }

    // Whether its answer holds room in the door's bound, from any thread.
    [[nodiscard]] bool holds_answer_room() const { return holds_room_; }
    // From any thread, while others wait for room: cut when its peer has
    // acknowledged none of its answer for `grace`.
    void cut_if_stalled(std::chrono::steady_clock::duration grace) {
        asio::post(strand_, [self = shared_from_this(), grace] {
            if (self->phase_ != Phase::Writing || self->answer_room_ == 0) return;
            const auto now = std::chrono::steady_clock::now();
            if (const auto acked = self->acknowledged(); acked > self->acked_seen_) {
                self->acked_seen_ = acked;
                self->acked_seen_at_ = now;
                return;
            }
            if (now - self->acked_seen_at_ >= grace) self->close_now();
        });
    }

    // A frame for the stream, from any thread.
    void push(std::string frame) {
        asio::post(strand_,
                   [self = shared_from_this(), frame = std::move(frame)]() mutable { self->enqueue(chunk(frame)); });
    }

private:
    enum class Phase : std::uint8_t {
        AwaitingHead,
        ReadingBody,
        Running,
        FetchingAsset,
        Writing,
        Streaming,
        Lingering,
        Closed
    };

    void arm(std::chrono::steady_clock::duration after) {
        const auto generation = ++deadline_generation_;
        deadline_.expires_after(after);
        deadline_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
            if (!ec && generation == self->deadline_generation_) self->close_now();
        });
    }

    // The deadline of a write: the stall bound from the last time the peer
    // was seen to take bytes. The kernel's taking more is not enough to tell:
    // on a slow link its send buffer takes longer than the bound to drain, so
    // a peer that is still receiving would be cut while the kernel waits for
    // room. What the peer acknowledged counts too, checked when the bound runs out.
    void arm_write() {
        acknowledged_at_arm_ = acknowledged();
        const auto generation = ++deadline_generation_;
        deadline_.expires_after(door_->limits.write_stall);
        deadline_.async_wait([self = shared_from_this(), generation](const std::error_code& ec) {
            if (ec || generation != self->deadline_generation_) return;
            if (self->acknowledged() > self->acknowledged_at_arm_) return self->arm_write();
            self->close_now();
        });
    }

    // Bytes of this connection's answers that the peer has acknowledged:
    // those the kernel took less those still in its send queue, unsent or
    // unacknowledged. Unknown, it counts as no progress.
    [[nodiscard]] std::uint64_t acknowledged() {
        int queued = 0;
        if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return acknowledged_at_arm_;
        return taken_ - std::min<std::uint64_t>(taken_, static_cast<std::uint64_t>(queued));
    }
    void disarm() {
        ++deadline_generation_;
        deadline_.cancel();
    }

    // Writes all of `buffers`, cut off (with the connection) when the peer
    // takes no byte for the stall bound: a client that stops reading holds
    // its connection only that long, and one that reads slowly keeps it.
    template <class Buffers, class Done>
    void write_all(const Buffers& buffers, Done done) {
        write_taken_ = 0;
        auto progress = [self = shared_from_this(), first = true](const std::error_code& ec,
                                                                  std::size_t total) mutable {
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

    void await_head() {
        idle_since_ = std::chrono::steady_clock::now().time_since_epoch().count();
        phase_ = Phase::AwaitingHead;
        arm(in_.empty() ? std::chrono::steady_clock::duration(kIdleTimeout) : kHeadTimeout);
        try_head();
    }

    void try_head() {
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
        const std::size_t had = in_.size();
        in_.resize(had + kReadChunk);
        socket_.async_read_some(asio::buffer(in_.data() + had, kReadChunk),
                                [self = shared_from_this(), had](const std::error_code& ec, std::size_t n) {
                                    self->in_.resize(had + n);
                                    if (ec) return self->close_now();
                                    if (had == 0 && n > 0) self->arm(kHeadTimeout);
                                    self->try_head();
                                });
    }

    void handle_head(const std::string& text) {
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
        if (const auto origin = head_.field("origin");
            head_.count("origin") > 1 || (origin && *origin != door_->origin()))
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

    // The token, then the framing, are checked before one byte of the body
    // is read.
    void handle_invoke(const BodyFraming& framing) {
        const bool keep = head_.keeps_alive();
        const bool body_pending = framing.kind != BodyFraming::Kind::None;
        if (!same_secret(head_.field("x-tavrins-token").value_or(""), door_->token))
            return answer(refusal(401, "missing or wrong token"), keep && !body_pending);
        page_ = true;
        switch (framing.kind) {
            case BodyFraming::Kind::Unsupported:
                return answer(refusal(501, "request bodies must carry a Content-Length"), false);
            case BodyFraming::Kind::Invalid:
                return answer(refusal(400, "bad Content-Length"), false);
            case BodyFraming::Kind::None:
                phase_ = Phase::Running;
                return dispatch(std::string());
            case BodyFraming::Kind::Length:
                break;
        }
        if (framing.length > kMaxRequestBodyBytes) return answer(refusal(413, "request body too large"), false);
        phase_ = Phase::ReadingBody;
        body_length_ = framing.length;
        body_.clear();
        const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(in_.size(), body_length_));
        if (!reserve_body(have)) return answer(refusal(503, "too many request bodies at once"), false);
        body_.assign(in_, 0, have);
        in_.erase(0, have);
        const auto expect = head_.field("expect");
        if (have < body_length_ && expect && *expect == "100-continue") {
            interim_ = "HTTP/1.1 100 Continue\r\n\r\n";
            return write_all(asio::buffer(interim_), [self = shared_from_this()](const std::error_code& ec) {
                if (ec) return self->close_now();
                self->arm(kBodyTimeout);
                self->read_body();
            });
        }
        arm(kBodyTimeout);
        read_body();
    }

    bool reserve_body(std::uint64_t bytes) {
        if (!door_->reserve_body(bytes)) return false;
        reserved_body_ += bytes;
        return true;
    }
    void release_body() { door_->release_body(std::exchange(reserved_body_, 0)); }

    // Reads the body a chunk at a time, each counted against the door's
    // bound before it is read into.
    void read_body() {
        if (body_.size() == body_length_) {
            disarm();
            phase_ = Phase::Running;
            return dispatch(std::exchange(body_, {}));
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
        socket_.async_read_some(asio::buffer(body_.data() + had, want),
                                [self = shared_from_this(), had, want](const std::error_code& ec, std::size_t n) {
                                    self->body_.resize(had + n);
                                    self->door_->release_body(want - n);
                                    self->reserved_body_ -= want - n;
                                    if (ec) return self->close_now();
                                    self->read_body();
                                });
    }

    // Parses the body, here when it is short and on the task runtime when
    // not, then starts the call on this connection's strand. The body stays
    // counted against the door's bound until its text is gone.
    void dispatch(std::string body_text) {
        if (body_text.size() <= kParseInPlaceBytes) {
            auto call = read_call(std::move(body_text));
            release_body();
            return begin_call(std::move(call));
        }
        const std::uint64_t counted = std::exchange(reserved_body_, 0);
        Door* door = door_;
        door->parse_begun();
        asio::post(door->bridge->task_pool(),
                   [self = shared_from_this(), door, counted, text = std::move(body_text)]() mutable {
                       auto call = read_call(std::move(text));
                       door->release_body(counted);
                       auto strand = self->strand_;
                       asio::post(strand, [self = std::move(self), call = std::move(call)]() mutable {
                           if (self->phase_ == Phase::Running) self->begin_call(std::move(call));
                       });
                       door->parse_ended();
                   });
    }

    void begin_call(std::expected<PageCall, Answer> call) {
        const bool keep = head_.keeps_alive();
        if (!call) return answer(std::move(call.error()), keep);
        // The command runs on the task runtime; this connection waits
        // without a thread and takes the answer on its own strand. An answer
        // the command keeps leaves at once from this thread instead: no task
        // to start and none to wait for.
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
            .kept = [this, keep](
                        std::shared_ptr<const std::string> kept) { answer(resolved_answer(std::move(kept)), keep); }};
        if (door_->bridge->answer_without_task(*call, answers)) return;
        if (!door_->start_call(weak)) {
            waiting_call_.emplace(std::move(*call), std::move(answers));
            return;
        }
        call_running_ = true;
        door_->bridge->start_task(std::move(*call), std::move(answers));
    }

    void start_waiting_call() {
        if (phase_ != Phase::Running || !waiting_call_) return door_->end_call();
        auto [call, answers] = std::move(*waiting_call_);
        waiting_call_.reset();
        call_running_ = true;
        door_->bridge->start_task(std::move(call), std::move(answers));
    }

    // A command's answer: written once the door has room for it. Until
    // then it waits here, and its call still counts as running, so that no
    // further task brings another answer to hold.
    void answer_when_room(Answer out, bool keep) {
        const std::uint64_t size = body_size(out);
        waiting_answer_.emplace(std::move(out), keep);
        if (size <= kSmallAnswerBytes) return answer_with_room(0);
        if (door_->reserve_answer(size, weak_from_this())) answer_with_room(size);
    }

    // `room`: what the door counts for this answer.
    void answer_with_room(std::uint64_t room) {
        answer_room_ = room;
        if (phase_ != Phase::Running || !waiting_answer_) {
            waiting_answer_.reset();
            return release_answer_room();
        }
        auto [out, keep] = std::move(*waiting_answer_);
        waiting_answer_.reset();
        end_running_call();
        answer(std::move(out), keep);
    }

    void end_running_call() {
        if (std::exchange(call_running_, false)) door_->end_call();
    }
    void release_answer_room() {
        holds_room_ = false;
        if (const auto room = std::exchange(answer_room_, 0); room > 0) door_->release_answer(room);
    }

    // Takes an answer from another thread onto this connection's strand.
    static void answer_later(const std::weak_ptr<Connection>& weak, Answer out, bool keep) {
        const auto self = weak.lock();
        if (!self) return;
        asio::post(self->strand_, [self, keep, out = std::move(out)]() mutable {
            if (self->phase_ == Phase::Running) self->answer_when_room(std::move(out), keep);
        });
    }

    // The asset is decompressed on the door's asset threads, afresh for
    // each request, and answered back on this connection's strand.
    void handle_asset(bool keep) {
        phase_ = Phase::FetchingAsset;
        asio::post(door_->asset_work,
                   [self = shared_from_this(), keep, target = head_.target, head_only = head_.method == "HEAD"] {
                       // A connection pushed out while it waited needs no answer.
                       if (self->phase_ != Phase::FetchingAsset) return;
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
                           if (self->phase_ == Phase::FetchingAsset) self->answer(std::move(out), keep);
                       });
                   });
    }

    // Writes one answer in one gathered write; then reads the next request,
    // or ends the connection.
    void answer(Answer out, bool keep) {
        phase_ = Phase::Writing;
        head_out_ = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}", out.status,
                                platform::reason_phrase(out.status), out.content_type, out.extra_fields);
        const std::size_t length =
            out.resolved ? kResolvedOpen.size() + out.resolved->size() + kResolvedClose.size() : out.body.size();
        if (!out.head_only) head_out_ += fmt::format("Content-Length: {}\r\n", length);
        head_out_ += keep ? "Keep-Alive: timeout=30\r\n\r\n" : "Connection: close\r\n\r\n";
        body_out_ = std::move(out.body);
        resolved_out_ = std::move(out.resolved);
        if (answer_room_ > 0) {
            acked_seen_ = acknowledged();
            acked_seen_at_ = std::chrono::steady_clock::now();
            holds_room_ = true;
        }
        std::array<asio::const_buffer, 4> parts{asio::buffer(head_out_), asio::buffer(body_out_)};
        if (resolved_out_) {
            parts[1] = asio::buffer(kResolvedOpen);
            parts[2] = asio::buffer(*resolved_out_);
            parts[3] = asio::buffer(kResolvedClose);
        }
        write_all(parts, [self = shared_from_this(), keep](const std::error_code& ec) {
            // Given back whole: a connection kept alive would otherwise hold
            // the largest answer it ever wrote.
            self->body_out_ = std::string();
            self->resolved_out_.reset();
            self->release_answer_room();
            if (ec) return self->close_now();
            if (keep) return self->await_head();
            self->linger();
        });
    }

    // Ends the sending side and drops what the client still sends, for a
    // short while, so that the client reads the answer before the close.
    void linger() {
        phase_ = Phase::Lingering;
        std::error_code ec;
        socket_.shutdown(Tcp::socket::shutdown_send, ec);
        if (ec) return close_now();
        arm(kLingerTimeout);
        drain();
    }
    void drain() {
        in_.resize(kReadChunk);
        socket_.async_read_some(asio::buffer(in_), [self = shared_from_this()](const std::error_code& ec, std::size_t) {
            if (ec) return self->close_now();
            self->drain();
        });
    }

    void handle_events(bool keep) {
        if (!same_secret(head_.query_parameter("token").value_or(""), door_->token))
            return answer(refusal(401, "missing or wrong token"), keep);
        if (!door_->add_stream(shared_from_this())) return answer(refusal(503, "shutting down"), false);
        phase_ = Phase::Streaming;
        // Listening before the head leaves: an event sent once the client
        // has the head reaches it.
        std::weak_ptr<Connection> weak = weak_from_this();
        subscription_ = door_->events->subscribe([weak](std::string_view name, const wire::Value& payload) {
            if (const auto self = weak.lock()) self->push(sse_frame(name, payload));
        });
        enqueue(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Transfer-Encoding: chunked\r\n\r\n");
        keep_stream_alive();
        // The stream's client sends nothing more; its end is the stream's end.
        drain();
    }

    void keep_stream_alive() {
        keep_alive_.expires_after(kEventKeepAlive);
        keep_alive_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec || self->phase_ != Phase::Streaming) return;
            self->enqueue(chunk(": keep-alive\n\n"));
            self->keep_stream_alive();
        });
    }

    void enqueue(std::string bytes) {
        if (phase_ != Phase::Streaming) return;
        queued_bytes_ += bytes.size();
        if (queued_bytes_ > kMaxQueuedEventBytes) return close_now();
        queue_.push_back(std::move(bytes));
        if (!writing_) write_queue();
    }

    void write_queue() {
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // Everything waiting leaves in one write.
        stream_out_.clear();
        for (auto& frame : queue_) stream_out_ += frame;
        queue_.clear();
        queued_bytes_ = 0;
        write_all(asio::buffer(stream_out_), [self = shared_from_this()](const std::error_code& ec) {
            if (ec) return self->close_now();
            self->write_queue();
        });
    }

    void close_now() {
        if (phase_ == Phase::Closed) return;
        // A write under way still reads its answer; its end gives the room back.
        if (phase_ != Phase::Writing) release_answer_room();
        phase_ = Phase::Closed;
        waiting_answer_.reset();
        waiting_call_.reset();
        end_running_call();
        disarm();
        keep_alive_.cancel();
        subscription_ = {};
        body_ = {};
        release_body();
        std::error_code ec;
        socket_.shutdown(Tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        door_->forget(id_);
    }

    Door* door_;
    std::uint64_t id_;
    Strand strand_;
    Tcp::socket socket_;
    asio::steady_timer deadline_;
    std::uint64_t deadline_generation_ = 0;
    std::uint64_t taken_ = 0;      // bytes of answers the kernel took, all writes
    std::size_t write_taken_ = 0;  // of them, by the write under way
    std::uint64_t acknowledged_at_arm_ = 0;
    std::atomic<Phase> phase_{Phase::AwaitingHead};
    std::atomic<bool> page_{false};  // a call with the token came on it
    // When it last began to wait for a head: since its start, or its last answer.
    std::atomic<std::chrono::steady_clock::rep> idle_since_{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    std::string in_;  // received and not yet used
    RequestHead head_;
    std::uint64_t body_length_ = 0;
    std::string body_;                 // received so far
    std::uint64_t reserved_body_ = 0;  // counted against the door's bound
    std::string interim_;
    std::string head_out_;
    std::string body_out_;
    std::shared_ptr<const std::string> resolved_out_;
    bool call_running_ = false;      // counted in the door's running calls
    std::uint64_t answer_room_ = 0;  // counted in the door's answers held
    std::atomic<bool> holds_room_{false};
    // What its peer had acknowledged when last seen to take more, and when.
    std::uint64_t acked_seen_ = 0;
    std::chrono::steady_clock::time_point acked_seen_at_{};
    std::optional<std::pair<Answer, bool>> waiting_answer_;  // with its keep-alive
    std::optional<std::pair<PageCall, CallAnswer>> waiting_call_;

    ipc::EventHub::Subscription subscription_;
    asio::steady_timer keep_alive_;
    std::deque<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    std::string stream_out_;
};

void Door::accept_next() {
    acceptor.async_wait(Tcp::acceptor::wait_read, [this](const std::error_code& ec) {
        if (ec) return;  // closed by stop()
        for (;;) {
            const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                admit(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                accept_pause.expires_after(kAcceptPause);
                accept_pause.async_wait([this](const std::error_code& paused) {
                    if (!paused) accept_next();
                });
                return;
            }
            break;  // nothing more waiting
        }
        accept_next();
    });
}

void Door::admit(int fd) {
    // An answer leaves in one write, and nothing waits for the client's
    // delayed acknowledgement of an earlier one.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Strand strand = asio::make_strand(io);
    Tcp::socket socket(strand);
    std::error_code ec;
    socket.assign(Tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return;
    }
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connection> evicted;
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        if (connections.size() >= limits.max_connections) {
            // The oldest of the lowest rank goes; connections are kept oldest first.
            const auto now = std::chrono::steady_clock::now();
            auto chosen = connections.end();
            int chosen_rank = Connection::kNeverEvicted;
            for (auto it = connections.begin(); it != connections.end() && chosen_rank > 0; ++it) {
                const int rank = it->second->eviction(now);
                if (rank > chosen_rank || (rank == chosen_rank && !Connection::newest_goes_first(rank))) continue;
                chosen = it;
                chosen_rank = rank;
            }
            if (chosen == connections.end()) return;  // every one busy: the new one is closed with its socket
            evicted = chosen->second;
            connections.erase(chosen);
        }
        const std::uint64_t id = next_id++;
        connection = std::make_shared<Connection>(*this, id, strand, std::move(socket));
        connections.emplace(id, connection);
    }
    if (evicted) evicted->close();
    asio::post(strand, [connection] { connection->start(); });
}

bool Door::reserve_answer(std::uint64_t bytes, const std::weak_ptr<Connection>& waiter) {
    std::lock_guard lock(mutex);
    if (waiting_answers.empty() && answer_fits(bytes)) {
        held_answers += bytes;
        return true;
    }
    waiting_answers.emplace_back(waiter, bytes);
    if (!std::exchange(pressing, true)) press();
    return false;
}

void Door::press() {
    pressure.expires_after(kPressureCheck);
    pressure.async_wait([this](const std::error_code& ec) {
        if (ec) return;  // stopped
        std::vector<std::shared_ptr<Connection>> holders;
        {
            std::lock_guard lock(mutex);
            while (!waiting_answers.empty() && waiting_answers.front().first.expired()) waiting_answers.pop_front();
            if (waiting_answers.empty() || stopping) {
                pressing = false;
                return;
            }
            for (const auto& [id, connection] : connections)
                if (connection->holds_answer_room()) holders.push_back(connection);
        }
        const auto grace = std::min<std::chrono::steady_clock::duration>(limits.write_stall, kPressedStall);
        for (const auto& holder : holders) holder->cut_if_stalled(grace);
        press();
    });
}

void Door::release_answer(std::uint64_t bytes) {
    std::vector<std::pair<std::shared_ptr<Connection>, std::uint64_t>> next;
    bool trim = false;
    {
        std::lock_guard lock(mutex);
        held_answers -= bytes;
        freed_since_trim += bytes;
        // First come first: a large answer is not passed over for ever by smaller ones.
        while (!waiting_answers.empty()) {
            const auto [waiter, size] = waiting_answers.front();
            if (!answer_fits(size)) break;
            waiting_answers.pop_front();
            if (auto connection = waiter.lock()) {
                held_answers += size;
                next.emplace_back(std::move(connection), size);
            }
        }
        trim = held_answers == 0 && freed_since_trim >= kTrimAfterBytes && !std::exchange(trim_armed, true);
    }
    for (const auto& [connection, size] : next) connection->resume_answer(size);
    if (trim) trim_soon();
}

void Door::trim_soon() {
    trim_timer.expires_after(kTrimDelay);
    trim_timer.async_wait([this](const std::error_code& ec) {
        if (ec) return;  // stopped
        {
            std::lock_guard lock(mutex);
            trim_armed = false;
            // Answers came again: the next to go asks anew.
            if (held_answers != 0) return;
            freed_since_trim = 0;
        }
        asio::post(asset_work, [] { ::malloc_trim(0); });
    });
}

bool Door::start_call(const std::weak_ptr<Connection>& waiter) {
    std::lock_guard lock(mutex);
    if (waiting_calls.empty() && running_calls < limits.max_running_calls) {
        ++running_calls;
        return true;
    }
    waiting_calls.push_back(waiter);
    return false;
}

void Door::end_call() {
    std::shared_ptr<Connection> next;
    {
        std::lock_guard lock(mutex);
        --running_calls;
        while (!next && !waiting_calls.empty()) {
            next = waiting_calls.front().lock();
            waiting_calls.pop_front();
        }
        if (next) ++running_calls;
    }
    if (next) next->resume_call();
}

void Door::forget(std::uint64_t id) {
    std::lock_guard lock(mutex);
    connections.erase(id);
}

bool Door::add_stream(const std::shared_ptr<Connection>& stream) {
    std::vector<std::shared_ptr<Connection>> oldest;
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        std::erase_if(streams, [](const std::weak_ptr<Connection>& s) { return s.expired(); });
        streams.push_back(stream);
        while (streams.size() > kMaxEventStreams) {
            if (auto open = streams.front().lock()) oldest.push_back(std::move(open));
            streams.pop_front();
        }
    }
    for (const auto& open : oldest) open->close();
    return true;
}

void Door::stop() {
    asio::post(io, [this] {
        std::vector<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (const auto& [id, connection] : connections) open.push_back(connection);
        }
        std::error_code ec;
        acceptor.close(ec);
        accept_pause.cancel();
        pressure.cancel();
        trim_timer.cancel();
        for (const auto& connection : open) connection->close();
        // The closes run on their strands before the loop ends.
        asio::post(io, [this] { io.stop(); });
    });
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
    // The length of the token is no secret; its bytes are.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

struct ServeFrontDoor::Impl {
    Door door;
    // A stop may come before serving has begun; these two make sure it is
    // never lost (each side sets its own mark before it reads the other's).
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> run_started{false};
    std::atomic<bool> stop_posted{false};
};

ServeFrontDoor::ServeFrontDoor(const AssetTable& assets, PageBridge& bridge, std::shared_ptr<ipc::EventHub> events,
                               std::string token, DoorLimits limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->door.limits = limits;
    impl_->door.assets = &assets;
    impl_->door.bridge = &bridge;
    impl_->door.events = std::move(events);
    impl_->door.token = std::move(token);
}

// The door's members end in reverse order: connections before the loop
// that owns their sockets.
ServeFrontDoor::~ServeFrontDoor() { stop(); }

std::expected<std::uint16_t, BindFailure> ServeFrontDoor::bind(std::uint16_t port) {
    auto& acceptor = impl_->door.acceptor;
    std::error_code ec;
    const auto failed = [&](std::string_view step) {
        const auto kind = ec == asio::error::address_in_use ? BindFailure::Kind::PortInUse : BindFailure::Kind::Failed;
        std::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(BindFailure{kind, fmt::format("cannot {} 127.0.0.1:{}: {}", step, port, ec.message())});
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return failed("open a socket for");
    }
    acceptor.assign(Tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return failed("open a socket for");
    }
    // Address reuse alone lets a restart bind while the last run's
    // connections linger in TIME_WAIT, and still refuses any second
    // listener; port sharing (SO_REUSEPORT) is never asked for, so no other
    // program can take part of this one's connections.
    acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(Tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return failed("listen on");
    acceptor.listen(kListenBacklog, ec);
    if (ec) return failed("listen on");
    const auto bound = acceptor.local_endpoint(ec);
    if (ec) return failed("listen on");
    impl_->door.port = bound.port();
    return impl_->door.port;
}

bool ServeFrontDoor::run() {
    impl_->run_started = true;
    if (impl_->stop_requested) return true;
    if (!impl_->door.acceptor.is_open()) return false;
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    impl_->door.accept_next();
    // One thread moves every connection's bytes; it never waits on a
    // command, which runs on the task runtime. A second thread here made
    // each answer from the task runtime wait on a hand-over between the two.
    impl_->door.io.run();
    return true;
}

void ServeFrontDoor::stop() {
    impl_->stop_requested = true;
    if (impl_->stop_posted.exchange(true)) return;
    impl_->door.stop();
}

std::string ServeFrontDoor::address() const {
    return fmt::format("{}/#token={}", impl_->door.origin(), impl_->door.token);
}

}  // namespace tavrins::shell
