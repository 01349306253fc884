// One connection of the serve front door: it reads a request head, checks
// it, reads the body a chunk at a time against the door's body budget, hands
// the call to the page bridge and writes the answer, or fetches an asset, or
// turns into an event stream. No thread waits for it: every step runs on the
// connection's strand when its bytes, its command's answer or its timer come.
// Each step is a unit of its own: serve_head_read (the head, its guards and
// its routes), serve_body_read, serve_page_call, serve_answer,
// serve_asset_fetch, serve_event_route, serve_deadlines (its timer and the
// stall bound of its writes) and serve_stop_edges; serve_connection.cpp
// holds its making and its close.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include "ipc/events.hpp"
#include "shell/asset_table.hpp"
#include "shell/page_bridge.hpp"
#include "shell/request_head.hpp"
#include "shell/serve_event_stream.hpp"
#include "shell/serve_limits.hpp"

namespace tavrins::shell::serve {

class DoorAdmission;

using Tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

// The request bodies being parsed on the task runtime. Each posts back to
// its connection's strand when done, so the loop those strands run on must
// outlive every one: the end of this waits for them all.
class BackgroundParses {
public:
    BackgroundParses() = default;
    BackgroundParses(const BackgroundParses&) = delete;
    BackgroundParses& operator=(const BackgroundParses&) = delete;
    ~BackgroundParses();

    void begun();
    void ended();

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

// The calls that a stop closed before they were answered, by their command
// (or their method and path when no command was read yet); from any thread.
class UnansweredCalls {
public:
    void add(std::string command);
    [[nodiscard]] std::vector<std::string> commands() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
};

// What every connection of one door shares. The door owns all of it and
// outlives its connections.
struct DoorContext {
    DoorLimits limits;
    const AssetTable* assets = nullptr;
    PageBridge* bridge = nullptr;
    std::shared_ptr<ipc::EventHub> events;
    std::string token;
    std::uint16_t port = 0;
    // Where assets are decompressed, off the thread that moves every
    // connection's bytes.
    asio::thread_pool* asset_work = nullptr;
    DoorAdmission* admission = nullptr;
    OpenStreams* streams = nullptr;
    BackgroundParses* parses = nullptr;
    UnansweredCalls* unanswered = nullptr;

    [[nodiscard]] std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }
    [[nodiscard]] std::string host() const { return fmt::format("127.0.0.1:{}", port); }
};

enum class ConnectionPhase : std::uint8_t {
    AwaitingHead,
    ReadingBody,
    Running,
    FetchingAsset,
    Writing,
    Streaming,
    Lingering,
    Closed
};

// One answer to one request.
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

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(DoorContext& door, std::uint64_t id, Strand strand, Tcp::socket socket);

    void start();

    // From any thread.
    void close();
    // For a stop, from any thread: a call whose task is under way, or whose
    // answer or asset is on its way, is answered and then closed; a call
    // waiting for its task is refused with 503, and so is a call whose body
    // is still arriving (at once: its head is in) and every call whose head
    // is read from here on; a connection waiting for a request stays open to
    // read it; an event stream closes now.
    void finish_for_stop();
    // For the end of a stop, once no request byte has come for its linger,
    // from any thread: answers 503 if it waits for a request and nothing
    // more of one waits to be read (a head not begun, or one whose peer has
    // stopped sending it), so that a request sent meanwhile finds an
    // answer; closes it once its last answer has all reached its client. A
    // head whose bytes are waiting is read on, and refused; an answer still
    // on its way is waited for. The door calls it until the connection has
    // closed.
    void close_when_idle();
    // For the end of a stop's grace, from any thread: a call still under
    // way, or a connection that waits for a request, is answered 503 before
    // the connection closes (the call's 503 says the program stopped before
    // answering it, and it is still named as unanswered).
    void end_for_stop();
    // Whether it has read a request whole and not yet answered it, from any
    // thread. A stop waits for these; one it cuts is named
    // (UnansweredCalls).
    [[nodiscard]] bool owes_answer() const;

    // For the door's admission, from any thread: where the connection is in
    // its life, whether a call with the token came on it, and since when it
    // waits for a head (since its start, or its last answer).
    [[nodiscard]] ConnectionPhase phase() const { return phase_.load(); }
    [[nodiscard]] bool carries_page_calls() const { return carries_page_calls_.load(); }
    [[nodiscard]] std::chrono::steady_clock::time_point awaiting_head_since() const;

    // Told by the door's answer budget, from any thread, that `reserved`
    // bytes it waited for are now counted for it.
    void resume_answer(std::uint64_t reserved);
    // Told by the door, from any thread, that its call may start its task.
    void resume_call();
    // Whether the answer being written has a reservation in the answer
    // budget, from any thread.
    [[nodiscard]] bool writes_reserved_answer() const { return writes_reserved_answer_.load(); }
    // From any thread, while others wait for a reservation: cut when its
    // peer has acknowledged none of its answer for `grace`.
    void cut_if_stalled(std::chrono::steady_clock::duration grace);

    // For its event stream, on its strand.
    [[nodiscard]] bool streaming() const { return phase_ == ConnectionPhase::Streaming; }
    void write_stream(const std::string& bytes, std::function<void(const std::error_code&)> done);
    void close_now();
    // An event frame for the stream, from any thread.
    void push_event(std::string frame);

private:
    // serve_deadlines
    void arm(std::chrono::steady_clock::duration after);
    void arm_write();
    [[nodiscard]] std::uint64_t acknowledged();
    [[nodiscard]] bool all_acknowledged();
    void disarm();
    // serve_connection_shared
    template <class Buffers, class Done>
    void write_all(const Buffers& buffers, Done done);

    // serve_head_read
    void await_head();
    void try_head(std::size_t unchecked = 0);
    void handle_head(const std::string& text);
    // serve_stop_edges
    void answer_stop_on_idle();
    void send_last_word(const Answer& out);
    // serve_body_read
    void handle_invoke(const BodyFraming& framing);
    bool reserve_body(std::uint64_t bytes);
    void release_body();
    void read_body();
    // serve_page_call
    void dispatch(std::string body_text);
    void begin_call(std::expected<PageCall, Answer> call);
    void start_waiting_call();
    void end_running_call();
    static void answer_later(const std::weak_ptr<Connection>& weak, Answer out, bool keep);
    // serve_answer
    void answer_when_reserved(Answer out, bool keep);
    void write_reserved_answer(std::uint64_t reserved);
    void release_answer_reservation();
    [[nodiscard]] static std::string head_of(const Answer& out, bool keep);
    void answer(Answer out, bool keep);
    void linger();
    void drain();
    // serve_asset_fetch, serve_event_route
    void handle_asset(bool keep);
    void handle_events(bool keep);

    DoorContext* door_;
    std::uint64_t id_;
    Strand strand_;
    Tcp::socket socket_;
    asio::steady_timer deadline_;
    std::uint64_t deadline_generation_ = 0;
    std::uint64_t taken_ = 0;      // bytes of answers the kernel took, all writes
    std::size_t write_taken_ = 0;  // of them, by the write under way
    std::uint64_t acknowledged_at_arm_ = 0;
    std::atomic<ConnectionPhase> phase_{ConnectionPhase::AwaitingHead};
    std::atomic<bool> carries_page_calls_{false};  // a call with the token came on it
    std::atomic<std::chrono::steady_clock::rep> awaiting_head_since_{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    std::string in_;  // received and not yet used
    RequestHead head_;
    std::uint64_t body_length_ = 0;
    std::string body_;                 // received so far, and room for the read under way
    std::uint64_t reserved_body_ = 0;  // counted in the door's body budget
    std::string continue_out_;         // "100 Continue", written before the body is read
    std::string head_out_;
    std::string body_out_;
    std::shared_ptr<const std::string> resolved_out_;
    bool call_running_ = false;             // counted in the door's running calls
    std::uint64_t answer_reservation_ = 0;  // counted in the door's answer budget
    std::atomic<bool> writes_reserved_answer_{false};
    // What its peer had acknowledged when last seen to take more, and when.
    std::uint64_t acked_seen_ = 0;
    std::chrono::steady_clock::time_point acked_seen_at_{};
    std::optional<std::pair<Answer, bool>> waiting_answer_;  // with its keep-alive
    std::optional<std::pair<PageCall, CallAnswer>> waiting_call_;

    // The command of the call under way, for a stop that cannot wait for it.
    std::string call_command_;
    bool stopping_ = false;           // no request after the one under way
    bool close_when_idle_ = false;    // the stop's last step: no more waiting for a request
    bool body_read_pending_ = false;  // a read of the body is under way, which a stop ends

    EventStream stream_;
};

}  // namespace tavrins::shell::serve
