// What the serve front door has room for: which connections stay when the
// door is full, and the door-wide bounds on what they buffer — request
// bodies being received, answers being written, and command tasks whose
// answers are still to come. Every count here is shared by all connections;
// a connection holds its share as a value (BodyShare, AnswerReservation,
// CallSlot) that gives it back as it goes. Admission reads what each
// connection shows of itself (ConnectionStanding) and calls none: what it
// pushes out it hands to its caller to close, and who waits for room is
// told through the function it left.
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
#include <optional>
#include <utility>
#include <vector>

#include "shell/serve_limits.hpp"

namespace tavrins::shell::serve {

class Connection;
class DoorAdmission;

// An answer up to this size is written without a reservation in the answer
// budget: a few kilobytes per call cannot add up to what the bound guards
// against, and asking would cost each call a lock.
inline constexpr std::size_t kUnreservedAnswerBytes = 64 * 1024;

enum class ConnectionPhase : std::uint8_t {
    AwaitingHead,
    ReadingBody,
    Running,
    FetchingAsset,
    Writing,
    Streaming,
    ClosingGracefully,
    Closed
};

// What a connection shows of itself to the door, from any thread: where it
// is in its life, whether a call with the token came on it, and since when
// it waits for a head (since its start, or its last answer).
struct ConnectionStanding {
    std::atomic<ConnectionPhase> phase{ConnectionPhase::AwaitingHead};
    std::atomic<bool> carries_page_calls{false};
    std::atomic<std::chrono::steady_clock::rep> awaiting_head_since{
        std::chrono::steady_clock::now().time_since_epoch().count()};

    [[nodiscard]] std::chrono::steady_clock::time_point head_awaited_since() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(awaiting_head_since.load()));
    }
    // Whether it has read a request whole and not yet answered it. A stop
    // waits for these; one it cuts is named unanswered.
    [[nodiscard]] bool owes_answer() const {
        switch (phase.load()) {
            case ConnectionPhase::Running:
            case ConnectionPhase::FetchingAsset:
            case ConnectionPhase::Writing:
                return true;
            default:
                return false;
        }
    }
};

// Request body bytes counted in the door's body budget for one body, given
// back when it goes. From any thread.
class BodyShare {
public:
    BodyShare() = default;
    BodyShare(BodyShare&& other) noexcept;
    BodyShare& operator=(BodyShare&& other) noexcept;
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;
    ~BodyShare() { reset(); }

    // Counts `bytes` more; false, counting nothing more, past the budget.
    [[nodiscard]] bool grow(std::uint64_t bytes);
    // Gives back `bytes` of it: bytes it counted that never came.
    void give_back(std::uint64_t bytes);
    // Gives back all of it.
    void reset();

private:
    friend class DoorAdmission;
    explicit BodyShare(DoorAdmission& admission) : admission_(&admission) {}

    DoorAdmission* admission_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// The bytes of one answer counted in the door's answer budget, given back
// when it goes: once the answer is written, or not wanted any more.
class AnswerReservation {
public:
    AnswerReservation(AnswerReservation&& other) noexcept;
    AnswerReservation& operator=(AnswerReservation&& other) noexcept;
    AnswerReservation(const AnswerReservation&) = delete;
    AnswerReservation& operator=(const AnswerReservation&) = delete;
    ~AnswerReservation();

private:
    friend class DoorAdmission;
    AnswerReservation(DoorAdmission& admission, std::uint64_t bytes) : admission_(&admission), bytes_(bytes) {}

    DoorAdmission* admission_;
    std::uint64_t bytes_;
};

// One of the door's slots for a command task whose answer has no
// reservation yet, given back when it goes.
class CallSlot {
public:
    CallSlot(CallSlot&& other) noexcept : admission_(std::exchange(other.admission_, nullptr)) {}
    CallSlot& operator=(CallSlot&& other) noexcept;
    CallSlot(const CallSlot&) = delete;
    CallSlot& operator=(const CallSlot&) = delete;
    ~CallSlot();

private:
    friend class DoorAdmission;
    explicit CallSlot(DoorAdmission& admission) : admission_(&admission) {}

    DoorAdmission* admission_;
};

// A connection the door has taken, with what it shows of itself.
struct Admitted {
    std::shared_ptr<Connection> connection;
    const ConnectionStanding* standing = nullptr;
};

// Which connections the door takes, and what they may buffer.
class DoorAdmission {
public:
    // `answers_freed` hears of the answer bytes let go of each time none
    // is reserved any more.
    DoorAdmission(const DoorLimits& limits, AnswersFreed answers_freed);
    DoorAdmission(const DoorAdmission&) = delete;
    DoorAdmission& operator=(const DoorAdmission&) = delete;

    // What admit() took and what it pushed out to make room.
    struct Taken {
        std::shared_ptr<Connection> connection;  // none when none could be taken
        std::shared_ptr<Connection> pushed_out;  // for the caller to close
    };
    // Registers the connection that `make` builds with its id. When the door
    // is full another is pushed out to make way for it (see DoorLimits);
    // when none may be, or the door has ended, nothing is built. While the
    // door stops, the connections the kernel had completed when it began are
    // still taken (their requests are answered 503), and none that owes an
    // answer is pushed out for them.
    Taken admit(const std::function<Admitted(std::uint64_t id)>& make);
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
    // Marks the door ended and gives every connection still open.
    std::vector<std::shared_ptr<Connection>> close_all();

    // A share of the body budget, empty until it grows.
    [[nodiscard]] BodyShare body_share() { return BodyShare(*this); }

    // `bytes` more of answers, counted now when they fit; otherwise the
    // reservation is made once they do and handed to `resume`, from any
    // thread, unless `waiter` has gone by then.
    [[nodiscard]] std::optional<AnswerReservation> reserve_answer(std::uint64_t bytes, std::weak_ptr<void> waiter,
                                                                  std::function<void(AnswerReservation)> resume);
    // Whether answers wait for capacity while the door is not stopping: a
    // writer whose peer reads nothing is then cut to make room.
    [[nodiscard]] bool answers_wait() const;

    // A slot for a call's task, now when one is free; otherwise it is handed
    // to `resume`, from any thread, once one is, unless `waiter` has gone.
    [[nodiscard]] std::optional<CallSlot> start_call(std::weak_ptr<void> waiter, std::function<void(CallSlot)> resume);

private:
    friend class BodyShare;
    friend class AnswerReservation;
    friend class CallSlot;

    // Counts `bytes` more request body bytes; false (counting nothing)
    // past the bound. From any thread.
    bool reserve_body(std::uint64_t bytes);
    void release_body(std::uint64_t bytes);
    void release_answer(std::uint64_t bytes);
    void end_call();
    // Under `mutex_`; an answer larger than the whole bound fits when none is reserved.
    [[nodiscard]] bool answer_fits(std::uint64_t bytes) const;

    template <class Held>
    struct Waiter {
        std::weak_ptr<void> waiter;
        std::function<void(Held)> resume;
    };

    const DoorLimits limits_;
    AnswersFreed answers_freed_;

    // Bytes of request bodies received and not yet parsed, all connections.
    std::atomic<std::uint64_t> buffered_body_{0};
    // When request bytes last came while the door stops (or the stop began).
    std::atomic<std::chrono::steady_clock::rep> last_request_bytes_{0};

    mutable std::mutex mutex_;
    // Everything below is under `mutex_`.
    bool stopping_ = false;
    bool ended_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Admitted> connections_;  // oldest first
    // The answer bytes reserved for writing, and those that wait for a
    // reservation (with its size), first come first.
    std::uint64_t reserved_answer_bytes_ = 0;
    std::uint64_t released_since_none_reserved_ = 0;
    std::deque<std::pair<Waiter<AnswerReservation>, std::uint64_t>> waiting_answers_;
    // The calls whose answers have no reservation yet, and those that wait
    // to start one.
    std::size_t running_calls_ = 0;
    std::deque<Waiter<CallSlot>> waiting_calls_;
};

}  // namespace tavrins::shell::serve
