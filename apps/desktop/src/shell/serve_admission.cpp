#include "shell/serve_admission.hpp"

#include <algorithm>

#include <asio/post.hpp>

#include "shell/serve_connection.hpp"

namespace tavrins::shell::serve {

namespace {

// A connection this new that waits for its first head is pushed out only
// after those that wait for an asset: a browser sends its request at once,
// and a crowd that pushed out each newcomer before its head was read would
// let no call in.
constexpr auto kFreshGrace = std::chrono::milliseconds(100);

// While answers wait for capacity, a writer whose peer has acknowledged
// nothing for this long (or the write stall bound, if shorter) is cut: a
// peer that reads nothing gives its share to one that will. One that reads,
// however slowly, keeps it. Checked this often.
constexpr auto kStalledWriterGrace = std::chrono::milliseconds(500);
constexpr auto kStalledWriterCheck = std::chrono::milliseconds(100);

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

int eviction_rank(const Connection& connection, std::chrono::steady_clock::time_point now) {
    Eviction rank = Eviction::SlowHead;
    switch (connection.phase()) {
        case ConnectionPhase::AwaitingHead:
            rank = now - connection.awaiting_head_since() < kFreshGrace ? Eviction::Fresh : Eviction::SlowHead;
            break;
        case ConnectionPhase::Writing:
        case ConnectionPhase::Lingering:
            rank = Eviction::Writing;
            break;
        case ConnectionPhase::FetchingAsset:
            rank = Eviction::FetchingAsset;
            break;
        default:
            return kNeverEvicted;
    }
    return static_cast<int>(rank) + (connection.carries_page_calls() ? kEvictionKinds : 0);
}

// Of the connections waiting for an asset the newest goes first: it has
// waited least, and the older ones are nearer their answers.
bool newest_goes_first(int rank) { return rank % kEvictionKinds == static_cast<int>(Eviction::FetchingAsset); }

}  // namespace

DoorAdmission::DoorAdmission(asio::io_context& io, const DoorLimits& limits, AnswersFreed answers_freed)
    : limits_(limits), answers_freed_(std::move(answers_freed)), stall_check_(io) {}

std::shared_ptr<Connection> DoorAdmission::admit(
    const std::function<std::shared_ptr<Connection>(std::uint64_t id)>& make) {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Connection> evicted;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return nullptr;
        if (connections_.size() >= limits_.max_connections) {
            // The oldest of the lowest rank goes; connections are kept oldest first.
            const auto now = std::chrono::steady_clock::now();
            auto chosen = connections_.end();
            int chosen_rank = kNeverEvicted;
            for (auto it = connections_.begin(); it != connections_.end() && chosen_rank > 0; ++it) {
                // A stop answers every request it has read.
                if (stopping_ && it->second->owes_answer()) continue;
                const int rank = eviction_rank(*it->second, now);
                if (rank > chosen_rank || (rank == chosen_rank && !newest_goes_first(rank))) continue;
                chosen = it;
                chosen_rank = rank;
            }
            if (chosen == connections_.end()) return nullptr;  // every one busy: the new one is closed
            evicted = chosen->second;
            connections_.erase(chosen);
        }
        const std::uint64_t id = next_id_++;
        connection = make(id);
        connections_.emplace(id, connection);
    }
    if (evicted) evicted->close();
    return connection;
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
    for (const auto& [id, connection] : connections_) open.push_back(connection);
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
    return std::ranges::any_of(connections_, [](const auto& entry) { return entry.second->owes_answer(); });
}

std::vector<std::shared_ptr<Connection>> DoorAdmission::close_all() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ended_ = true;
    }
    stall_check_.cancel();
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

bool DoorAdmission::reserve_answer(std::uint64_t bytes, const std::weak_ptr<Connection>& waiter) {
    std::lock_guard lock(mutex_);
    if (waiting_answers_.empty() && answer_fits(bytes)) {
        reserved_answer_bytes_ += bytes;
        return true;
    }
    waiting_answers_.emplace_back(waiter, bytes);
    if (!std::exchange(checking_stalls_, true)) check_stalled_writers();
    return false;
}

void DoorAdmission::check_stalled_writers() {
    stall_check_.expires_after(kStalledWriterCheck);
    stall_check_.async_wait([this](const std::error_code& ec) {
        if (ec) return;  // stopped
        std::vector<std::shared_ptr<Connection>> writers;
        {
            std::lock_guard lock(mutex_);
            while (!waiting_answers_.empty() && waiting_answers_.front().first.expired()) waiting_answers_.pop_front();
            if (waiting_answers_.empty() || stopping_) {
                checking_stalls_ = false;
                return;
            }
            for (const auto& [id, connection] : connections_)
                if (connection->writes_reserved_answer()) writers.push_back(connection);
        }
        const auto grace = std::min<std::chrono::steady_clock::duration>(limits_.write_stall, kStalledWriterGrace);
        for (const auto& writer : writers) writer->cut_if_stalled(grace);
        check_stalled_writers();
    });
}

void DoorAdmission::release_answer(std::uint64_t bytes) {
    std::vector<std::pair<std::shared_ptr<Connection>, std::uint64_t>> next;
    std::uint64_t freed = 0;
    {
        std::lock_guard lock(mutex_);
        reserved_answer_bytes_ -= bytes;
        released_since_none_reserved_ += bytes;
        // First come first: a large answer is not passed over for ever by smaller ones.
        while (!waiting_answers_.empty()) {
            const auto [waiter, size] = waiting_answers_.front();
            if (!answer_fits(size)) break;
            waiting_answers_.pop_front();
            if (auto connection = waiter.lock()) {
                reserved_answer_bytes_ += size;
                next.emplace_back(std::move(connection), size);
            }
        }
        // Freed on the door's thread after being written on the tasks',
        // answers stay in the allocator's arenas until its owner gives them back.
        if (reserved_answer_bytes_ == 0) freed = std::exchange(released_since_none_reserved_, 0);
    }
    for (const auto& [connection, size] : next) connection->resume_answer(size);
    if (freed != 0 && answers_freed_) answers_freed_(freed);
}

bool DoorAdmission::start_call(const std::weak_ptr<Connection>& waiter) {
    std::lock_guard lock(mutex_);
    if (waiting_calls_.empty() && running_calls_ < limits_.max_running_calls) {
        ++running_calls_;
        return true;
    }
    waiting_calls_.push_back(waiter);
    return false;
}

void DoorAdmission::end_call() {
    std::shared_ptr<Connection> next;
    {
        std::lock_guard lock(mutex_);
        --running_calls_;
        while (!next && !waiting_calls_.empty()) {
            next = waiting_calls_.front().lock();
            waiting_calls_.pop_front();
        }
        if (next) ++running_calls_;
    }
    if (next) next->resume_call();
}

}  // namespace tavrins::shell::serve
