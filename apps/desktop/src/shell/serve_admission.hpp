// What the serve front door has room for: which connections stay when the
// door is full, and the door-wide bounds on what they buffer — request
// bodies being received, answers being written, and command tasks whose
// answers are still to come. Every count here is shared by all connections;
// a connection asks before it buffers and gives back when it is done.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "shell/serve_front_door.hpp"
#include "shell/serve_limits.hpp"

namespace tavrins::shell::serve {

class Connection;

// An answer up to this size is written without a reservation in the answer
// budget: a few kilobytes per call cannot add up to what the bound guards
// against, and asking would cost each call a lock.
inline constexpr std::size_t kUnreservedAnswerBytes = 64 * 1024;

// Which connections the door takes, and what they may buffer.
class DoorAdmission {
public:
    // `io` runs the answer budget's timer; `answers_freed` hears of the
    // answer bytes let go of each time none is reserved any more.
    DoorAdmission(asio::io_context& io, const DoorLimits& limits, AnswersFreed answers_freed);
    DoorAdmission(const DoorAdmission&) = delete;
    DoorAdmission& operator=(const DoorAdmission&) = delete;

    // Registers the connection that `make` builds with its id. When the door
    // is full another is closed to make way for it (see DoorLimits); when
    // none may be closed, or the door has ended, nothing is built and the
    // result is empty. While the door stops, the connections the kernel had
    // completed when it began are still taken (their requests are answered
    // 503), and none that owes an answer is closed for them.
    std::shared_ptr<Connection> admit(const std::function<std::shared_ptr<Connection>(std::uint64_t id)>& make);
    void forget(std::uint64_t id);
    // Marks the door stopping and gives every connection still open, for the
    // caller to finish.
    std::vector<std::shared_ptr<Connection>> stop();
    [[nodiscard]] bool stopping() const;
    // Every connection still open.
    [[nodiscard]] std::vector<std::shared_ptr<Connection>> open() const;
    [[nodiscard]] bool any_open() const;
    // Whether a connection has read a request whole and not yet answered it.
    [[nodiscard]] bool owes_answers() const;
    // While the door stops: bytes of a request came on a connection, from
    // any thread; and whether none has come for `quiet` (counted from the
    // stop when none came since).
    void request_bytes_came();
    [[nodiscard]] bool quiet_for(std::chrono::steady_clock::duration quiet) const;
    // Marks the door ended and gives every connection still open; stops the timers.
    std::vector<std::shared_ptr<Connection>> close_all();

    // Counts `bytes` more request body bytes; false (counting nothing)
    // past the bound. From any thread.
    bool reserve_body(std::uint64_t bytes);
    void release_body(std::uint64_t bytes);

    // True when `bytes` more of answers fit (and are counted); otherwise
    // `waiter` is queued and resumed (Connection::resume_answer) once they do.
    bool reserve_answer(std::uint64_t bytes, const std::weak_ptr<Connection>& waiter);
    void release_answer(std::uint64_t bytes);

    // True when a call may start its task now (and is counted); otherwise
    // `waiter` is queued and resumed (Connection::resume_call) once it may.
    bool start_call(const std::weak_ptr<Connection>& waiter);
    void end_call();

private:
    // Under `mutex_`; an answer larger than the whole bound fits when none is reserved.
    [[nodiscard]] bool answer_fits(std::uint64_t bytes) const;
    void check_stalled_writers();

    const DoorLimits limits_;
    AnswersFreed answers_freed_;
    // Runs while answers wait for capacity (see kStalledWriterGrace).
    asio::steady_timer stall_check_;
    bool checking_stalls_ = false;

    // Bytes of request bodies received and not yet parsed, all connections.
    std::atomic<std::uint64_t> buffered_body_{0};
    // When request bytes last came while the door stops (or the stop began).
    std::atomic<std::chrono::steady_clock::rep> last_request_bytes_{0};

    mutable std::mutex mutex_;
    // Everything below is under `mutex_`.
    bool stopping_ = false;
    bool ended_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections_;  // oldest first
    // The answer bytes reserved for writing, and the connections that wait
    // for a reservation (with its size), first come first.
    std::uint64_t reserved_answer_bytes_ = 0;
    std::uint64_t released_since_none_reserved_ = 0;
    std::deque<std::pair<std::weak_ptr<Connection>, std::uint64_t>> waiting_answers_;
    // The calls whose answers have no reservation yet, and the connections
    // that wait to start one.
    std::size_t running_calls_ = 0;
    std::deque<std::weak_ptr<Connection>> waiting_calls_;
};

}  // namespace tavrins::shell::serve
