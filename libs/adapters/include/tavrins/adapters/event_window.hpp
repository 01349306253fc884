// How much of a run's events is kept: its first events and its latest ones,
// and the count of those left out between them, bounded in number and in
// bytes, so that a run that reports a million events, or events of many
// megabytes each, costs no more memory, answer or record than one that
// reports a thousand short ones.
//
// The bound in number is what a person reads of one run: the page shows a
// run as one transcript, and a thousand events are already many screens of
// tool rows and prose, more than anyone scrolls through. The first events
// say what the worker set out to do, the latest what it did last and how it
// ended, which is why more of the latest are kept.
//
// The bounds in bytes: an event's text past 32 KiB is cut, and a note says
// how much was left out. That is some ten printed pages, more than a card
// shows unfolded, while an agent's message or tool call rarely runs past a
// few kilobytes; a tool call that carries a whole file keeps its first pages.
// The first events keep at most 256 KiB and the latest 768 KiB, so a run's
// kept events stay within 1 MiB in memory, in the page's answer and in the
// record (a record's indentation is counted too): a listing of a long run
// stays well under 2 MB, and the page takes it at once. Short events meet
// the bound in number first (a thousand of a hundred bytes are about a
// hundred kilobytes); long ones the bound in bytes (a run of 16 MB messages
// keeps some thirty of them, each cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrins::adapters {

inline constexpr std::size_t kFirstRunEventsKept = 200;
inline constexpr std::size_t kLatestRunEventsKept = 800;
// A kept list is at most this long: the first, one event telling how many
// were left out, and the latest.
inline constexpr std::size_t kMaxRunEventsKept = kFirstRunEventsKept + 1 + kLatestRunEventsKept;

inline constexpr std::size_t kMaxEventTextBytes = 32u << 10;
inline constexpr std::size_t kFirstRunEventsBytes = 256u << 10;
inline constexpr std::size_t kLatestRunEventsBytes = 768u << 10;
// What one event costs beside its texts, written out: its keys, its kind,
// its number, and the indentation of a record's layout.
inline constexpr std::size_t kEventFrameBytes = 128;
// The room the window's own notes take beside what it keeps (how many
// events were left out, how many lines were too long to read).
inline constexpr std::size_t kWindowNotesBytes = 2 * (kEventFrameBytes + 256);

// The bytes `text` takes as a JSON string's contents: a quotation mark and
// a backslash take two, a control character two or six.
[[nodiscard]] std::size_t json_text_bytes(std::string_view text);

// Cuts a text longer than `room` bytes at a character's boundary and ends it
// with a note of how many bytes were left out, the whole within `room`, so
// that a text cut once is never cut again; a shorter text is left as it is.
// What is cut is let go, not kept as spare room.
void cut_event_text(std::string& text, std::size_t room = kMaxEventTextBytes);

// Whether a list of `count` events of `bytes` in all is within what a
// window keeps, its notes included: such a list is kept as it is.
[[nodiscard]] constexpr bool within_kept_bounds(std::size_t count, std::size_t bytes) {
    return count <= kMaxRunEventsKept + 1 && bytes <= kFirstRunEventsBytes + kLatestRunEventsBytes + kWindowNotesBytes;
}

// Takes events one at a time, oldest first, and keeps the first and the
// latest of them. `Measure` gives the bytes one event costs, its frame
// included.
template <class Event, class Measure>
class EventWindow {
public:
    explicit EventWindow(Measure measure = {}) : measure_(std::move(measure)) {}

    void push(Event event) {
        const std::size_t bytes = measure_(event);
        // The very first event is kept whatever its size, so that a count
        // of the rest always has one before it.
        const bool first_open = !first_closed_ && first_.size() < kFirstRunEventsKept &&
                                (first_.empty() || first_bytes_ + bytes <= kFirstRunEventsBytes);
        if (first_open) {
            first_.push_back(std::move(event));
            first_bytes_ += bytes;
            return;
        }
        // Once an event went past the first ones, so does every later one.
        first_closed_ = true;
        latest_.push_back({std::move(event), bytes});
        latest_bytes_ += bytes;
        while (latest_.size() > 1 && (latest_.size() > kLatestRunEventsKept || latest_bytes_ > kLatestRunEventsBytes)) {
            latest_bytes_ -= latest_.front().second;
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
        for (const auto& [event, bytes] : latest_) out.push_back(event);
        return out;
    }

private:
    Measure measure_;
    std::vector<Event> first_;
    std::size_t first_bytes_ = 0;
    bool first_closed_ = false;
    std::deque<std::pair<Event, std::size_t>> latest_;
    std::size_t latest_bytes_ = 0;
    std::uint64_t left_out_ = 0;
};

}  // namespace tavrins::adapters
