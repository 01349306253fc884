// How much of a run's events is kept: its first events and its latest ones,
// and the count of those left out between them, so that a run that reports a
// million events costs no more memory, answer or record than one that
// reports a thousand.
//
// The bound is what a person reads of one run: the page shows a run as one
// transcript, and a thousand events are already many screens of tool rows and
// prose, more than anyone scrolls through. The first events say what the
// worker set out to do, the latest what it did last and how it ended, which
// is why more of the latest are kept. A short event takes about a hundred
// bytes in an answer and in the record, so a run's events stay near a
// hundred kilobytes and a listing of several runs well under a megabyte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace tavrins::adapters {

inline constexpr std::size_t kFirstRunEventsKept = 200;
inline constexpr std::size_t kLatestRunEventsKept = 800;
// A kept list is at most this long: the first, one event telling how many
// were left out, and the latest.
inline constexpr std::size_t kMaxRunEventsKept = kFirstRunEventsKept + 1 + kLatestRunEventsKept;

// Takes events one at a time, oldest first, and keeps the first and the
// latest of them.
template <class Event>
class EventWindow {
public:
    void push(Event event) {
        if (first_.size() < kFirstRunEventsKept) {
            first_.push_back(std::move(event));
            return;
        }
        latest_.push_back(std::move(event));
        if (latest_.size() > kLatestRunEventsKept) {
            latest_.pop_front();
            ++left_out_;
        }
    }

    [[nodiscard]] std::uint64_t left_out() const { return left_out_; }

    // The kept events in their order; when some were left out, the event
    // `tell(count, before)` makes stands where they were, given their count
    // and the last event kept before them.
    template <class Tell>
    [[nodiscard]] std::vector<Event> kept(Tell&& tell) const {
        std::vector<Event> out;
        out.reserve(first_.size() + latest_.size() + (left_out_ > 0 ? 1 : 0));
        out.insert(out.end(), first_.begin(), first_.end());
        if (left_out_ > 0) out.push_back(tell(left_out_, first_.back()));
        out.insert(out.end(), latest_.begin(), latest_.end());
        return out;
    }

private:
    std::vector<Event> first_;
    std::deque<Event> latest_;
    std::uint64_t left_out_ = 0;
};

}  // namespace tavrins::adapters
