// A connection's life: its making, its start and its close, and what the
// door keeps of its connections beyond them (the parses under way, the
// calls a stop left unanswered).

#include "shell/serve_connection.hpp"

#include <asio/post.hpp>

#include "shell/serve_admission.hpp"

namespace tavrins::shell::serve {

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
