#include "shell/serve_admission.hpp"

#include <algorithm>

namespace tavrins::shell::serve {

namespace {

// Which connections a new one may push out when the door is full, lower
// first: one that has waited a while for a head, then one waiting for an
// asset (nothing spent on it yet), then one whose client is taking an
// answer, then one that has only just come and not yet had its head read;
// each of those without the token before any that carried the page's calls,
// so that a crowd of page loads pushes out its own kind. A call under way or
// an open stream is never pushed out.
enum class Eviction : std::uint8_t { SlowHead, FetchingAsset, Writing, Fresh };
constexpr int kEvictionKinds = 4;
constexpr int kNeverEvicted = 2 * kEvictionKinds;

int eviction_rank(const ConnectionStanding& connection, std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::duration fresh_grace) {
    Eviction rank = Eviction::SlowHead;
    switch (connection.phase.load()) {
        case ConnectionPhase::AwaitingHead:
            rank = now - connection.head_awaited_since() < fresh_grace ? Eviction::Fresh : Eviction::SlowHead;
            break;
        case ConnectionPhase::Writing:
        case ConnectionPhase::ClosingGracefully:
            rank = Eviction::Writing;
            break;
        case ConnectionPhase::FetchingAsset:
            rank = Eviction::FetchingAsset;
            break;
        default:
            return kNeverEvicted;
    }
    return static_cast<int>(rank) + (connection.carries_page_calls.load() ? kEvictionKinds : 0);
}

// Of the connections waiting for an asset the newest goes first: it has
// waited least, and the older ones are nearer their answers.
bool newest_goes_first(int rank) { return rank % kEvictionKinds == static_cast<int>(Eviction::FetchingAsset); }

}  // namespace

BodyShare::BodyShare(BodyShare&& other) noexcept
    : admission_(std::exchange(other.admission_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyShare& BodyShare::operator=(BodyShare&& other) noexcept {
    if (this != &other) {
        reset();
        admission_ = std::exchange(other.admission_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool BodyShare::grow(std::uint64_t bytes) {
    if (!admission_->reserve_body(bytes)) return false;
    bytes_ += bytes;
    return true;
}

void BodyShare::give_back(std::uint64_t bytes) {
    admission_->release_body(bytes);
    bytes_ -= bytes;
}

void BodyShare::reset() {
    if (admission_ != nullptr && bytes_ > 0) admission_->release_body(std::exchange(bytes_, 0));
}

AnswerReservation::AnswerReservation(AnswerReservation&& other) noexcept
    : admission_(std::exchange(other.admission_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

AnswerReservation& AnswerReservation::operator=(AnswerReservation&& other) noexcept {
    if (this != &other) {
        if (admission_ != nullptr) admission_->release_answer(bytes_);
        admission_ = std::exchange(other.admission_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

AnswerReservation::~AnswerReservation() {
    if (admission_ != nullptr) admission_->release_answer(bytes_);
}

CallSlot& CallSlot::operator=(CallSlot&& other) noexcept {
    if (this != &other) {
        if (admission_ != nullptr) admission_->end_call();
        admission_ = std::exchange(other.admission_, nullptr);
    }
    return *this;
}

CallSlot::~CallSlot() {
    if (admission_ != nullptr) admission_->end_call();
}

DoorAdmission::DoorAdmission(const DoorLimits& limits, AnswersFreed answers_freed)
    : limits_(limits), answers_freed_(std::move(answers_freed)) {}

DoorAdmission::Taken DoorAdmission::admit(const std::function<Admitted(std::uint64_t id)>& make) {
    std::lock_guard lock(mutex_);
    if (ended_) return {};
    Taken taken;
    if (connections_.size() >= limits_.max_connections) {
        // The oldest of the lowest rank goes; connections are kept oldest first.
        const auto now = std::chrono::steady_clock::now();
        auto chosen = connections_.end();
        int chosen_rank = kNeverEvicted;
        for (auto it = connections_.begin(); it != connections_.end() && chosen_rank > 0; ++it) {
            const ConnectionStanding& standing = *it->second.standing;
            // A stop answers every request it has read.
            if (stopping_ && standing.owes_answer()) continue;
            const int rank = eviction_rank(standing, now, limits_.fresh_grace);
            if (rank > chosen_rank || (rank == chosen_rank && !newest_goes_first(rank))) continue;
            chosen = it;
            chosen_rank = rank;
        }
        if (chosen == connections_.end()) return {};  // every one busy: the new one is closed
        taken.pushed_out = std::move(chosen->second.connection);
        connections_.erase(chosen);
    }
    const std::uint64_t id = next_id_++;
    Admitted admitted = make(id);
    taken.connection = admitted.connection;
    connections_.emplace(id, std::move(admitted));
    return taken;
}

void DoorAdmission::forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    connections_.erase(id);
}

std::vector<std::shared_ptr<Connection>> DoorAdmission::stop() {
    request_bytes_came();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    return open();
}

bool DoorAdmission::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::vector<std::shared_ptr<Connection>> DoorAdmission::open() const {
    std::vector<std::shared_ptr<Connection>> open;
    std::lock_guard lock(mutex_);
    for (const auto& [id, admitted] : connections_) open.push_back(admitted.connection);
    return open;
}

bool DoorAdmission::any_open() const {
    std::lock_guard lock(mutex_);
    return !connections_.empty();
}

void DoorAdmission::request_bytes_came() {
    last_request_bytes_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

bool DoorAdmission::quiet_for(std::chrono::steady_clock::duration quiet) const {
    const std::chrono::steady_clock::time_point last(
        std::chrono::steady_clock::duration(last_request_bytes_.load(std::memory_order_relaxed)));
    return std::chrono::steady_clock::now() - last >= quiet;
}

bool DoorAdmission::owes_answers() const {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(connections_, [](const auto& entry) { return entry.second.standing->owes_answer(); });
}

std::vector<std::shared_ptr<Connection>> DoorAdmission::close_all() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ended_ = true;
    }
    return open();
}

bool DoorAdmission::reserve_body(std::uint64_t bytes) {
    std::uint64_t buffered = buffered_body_.load();
    do {
        if (bytes > limits_.max_buffered_body_bytes - std::min(buffered, limits_.max_buffered_body_bytes)) return false;
    } while (!buffered_body_.compare_exchange_weak(buffered, buffered + bytes));
    return true;
}

void DoorAdmission::release_body(std::uint64_t bytes) { buffered_body_ -= bytes; }

bool DoorAdmission::answer_fits(std::uint64_t bytes) const {
    return reserved_answer_bytes_ == 0 ||
           bytes <= limits_.max_answer_bytes - std::min(reserved_answer_bytes_, limits_.max_answer_bytes);
}

std::optional<AnswerReservation> DoorAdmission::reserve_answer(std::uint64_t bytes, std::weak_ptr<void> waiter,
                                                               std::function<void(AnswerReservation)> resume) {
    std::lock_guard lock(mutex_);
    if (waiting_answers_.empty() && answer_fits(bytes)) {
        reserved_answer_bytes_ += bytes;
        return AnswerReservation(*this, bytes);
    }
    waiting_answers_.emplace_back(Waiter<AnswerReservation>{std::move(waiter), std::move(resume)}, bytes);
    return std::nullopt;
}

bool DoorAdmission::answers_wait() const {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    return std::ranges::any_of(waiting_answers_, [](const auto& waiting) { return !waiting.first.waiter.expired(); });
}

void DoorAdmission::release_answer(std::uint64_t bytes) {
    std::vector<std::pair<std::function<void(AnswerReservation)>, std::uint64_t>> next;
    std::uint64_t freed = 0;
    {
        std::lock_guard lock(mutex_);
        reserved_answer_bytes_ -= bytes;
        released_since_none_reserved_ += bytes;
        // First come first: a large answer is not passed over for ever by smaller ones.
        while (!waiting_answers_.empty()) {
            auto& [waiting, size] = waiting_answers_.front();
            if (!answer_fits(size)) break;
            if (!waiting.waiter.expired()) {
                reserved_answer_bytes_ += size;
                next.emplace_back(std::move(waiting.resume), size);
            }
            waiting_answers_.pop_front();
        }
        // Freed on the door's thread after being written on the tasks',
        // answers stay in the allocator's arenas until its owner gives them back.
        if (reserved_answer_bytes_ == 0) freed = std::exchange(released_since_none_reserved_, 0);
    }
    for (auto& [resume, size] : next) resume(AnswerReservation(*this, size));
    if (freed != 0 && answers_freed_) answers_freed_(freed);
}

std::optional<CallSlot> DoorAdmission::start_call(std::weak_ptr<void> waiter, std::function<void(CallSlot)> resume) {
    std::lock_guard lock(mutex_);
    if (waiting_calls_.empty() && running_calls_ < limits_.max_running_calls) {
        ++running_calls_;
        return CallSlot(*this);
    }
    waiting_calls_.push_back({std::move(waiter), std::move(resume)});
    return std::nullopt;
}

void DoorAdmission::end_call() {
    std::function<void(CallSlot)> next;
    {
        std::lock_guard lock(mutex_);
        --running_calls_;
        while (!next && !waiting_calls_.empty()) {
            if (!waiting_calls_.front().waiter.expired()) next = std::move(waiting_calls_.front().resume);
            waiting_calls_.pop_front();
        }
        if (next) ++running_calls_;
    }
    if (next) next(CallSlot(*this));
}

}  // namespace tavrins::shell::serve
