#include "tavrins/adapters/event_window.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "given_child.hpp"
#include "tavrins/adapters/stream.hpp"

namespace tavrins::adapters {
namespace {

struct Numbered {
    std::uint64_t number = 0;
    std::size_t bytes = 1;
    std::uint64_t left_out = 0;  // set only on the event that tells of the rest
    bool operator==(const Numbered&) const = default;
};

struct NumberedBytes {
    std::size_t operator()(const Numbered& event) const { return event.bytes; }
};

// Bounded in number for short events and in bytes for long ones; the very
// first event is kept whatever its size.
TEST(EventWindow, KeepsTheFirstAndTheLatestAndCountsTheRest) {
    constexpr std::size_t kKiB = 1024;
    struct Case {
        std::uint64_t pushed;
        std::size_t bytes;    // of each event
        std::uint64_t first;  // how many of the first are kept
        std::uint64_t left_out;
    };
    const std::uint64_t all_short = kFirstRunEventsKept + kLatestRunEventsKept;
    for (const auto [pushed, bytes, first, left_out] : {
             Case{0, 1, 0, 0},
             Case{kFirstRunEventsKept, 1, kFirstRunEventsKept, 0},
             Case{all_short, 1, kFirstRunEventsKept, 0},
             Case{all_short + 1, 1, kFirstRunEventsKept, 1},
             Case{50'000, 1, kFirstRunEventsKept, 49'000},
             // 2 of 100 KiB fit the first 256 KiB and 7 the latest 768 KiB.
             Case{9, 100 * kKiB, 2, 0},
             Case{40, 100 * kKiB, 2, 31},
             Case{4, 300 * kKiB, 1, 1},
         }) {
        const std::string name = fmt::format("{} of {} bytes", pushed, bytes);
        EventWindow<Numbered, NumberedBytes> window;
        for (std::uint64_t i = 0; i < pushed; ++i) window.push({i, bytes});
        EXPECT_EQ(window.left_out(), left_out) << name;
        const auto kept = window.kept([](std::uint64_t count, const Numbered& before) {
            return Numbered{before.number + 1, 0, count};
        });
        std::vector<Numbered> want;
        for (std::uint64_t i = 0; i < pushed; ++i) {
            if (i == first && left_out > 0) want.push_back({i, 0, left_out});
            if (i < first || i >= first + left_out) want.push_back({i, bytes});
        }
        EXPECT_EQ(kept, want) << name;
    }
}

TEST(EventWindow, ALongTextIsCutOnceWithANoteOfWhatWasLeftOut) {
    // Cut in the middle of a two-byte letter, which goes whole.
    std::string text = std::string(kMaxEventTextBytes - 97, 'a') + "\u00e4" + std::string(100'000, 'b');
    const std::size_t was = text.size();
    cut_event_text(text);
    EXPECT_LE(text.size(), kMaxEventTextBytes);
    const std::size_t kept = kMaxEventTextBytes - 97;
    EXPECT_EQ(text, std::string(kept, 'a') + fmt::format("\n… {} bytes left out here; an event keeps its first {} "
                                                         "bytes",
                                                         was - kept, kept));
    const std::string once = text;
    cut_event_text(text);
    EXPECT_EQ(text, once);
    std::string short_text(kMaxEventTextBytes, 'c');
    cut_event_text(short_text);
    EXPECT_EQ(short_text.size(), kMaxEventTextBytes);
}

// The stream's numbers survive the window, and the note of a line too long
// to read goes before the end with the next number.
TEST(EventWindow, ALongStreamKeepsItsNumbersBesideTheNoteOfLinesLeftOut) {
    constexpr std::uint64_t kTokens = 2'000;
    const RunId run{"claude-run-1"};
    RunOutput output(run);
    for (std::uint64_t i = 0; i < kTokens; ++i)
        output.take(fmt::format(R"({{"type":"assistant","message":{{"content":[{{"type":"text","text":"t{}"}}]}}}})"
                                "\n",
                                i));
    output.take(std::string(kMaxStreamLineBytes + 1, ' ') + "\n");
    output.take(R"({"type":"result","subtype":"success","result":"done"})");
    const auto outcome = run_child_to_outcome(std::make_shared<GivenChild>(ChildOutput{{}, true, 0}), output, run);
    EXPECT_EQ(outcome.state, HarnessRunState::Completed);
    const auto& events = outcome.events;
    ASSERT_EQ(events.size(), kMaxRunEventsKept + 1);
    EXPECT_EQ(std::get<RunEventKind::Token>(events[kFirstRunEventsKept - 1].kind.value).text, "t199");
    const auto& told = events[kFirstRunEventsKept];
    EXPECT_EQ(std::get<RunEventKind::EventsLeftOut>(told.kind.value).count, kTokens + 1 - 1000);
    EXPECT_EQ(told.sequence, kFirstRunEventsKept);
    EXPECT_EQ(std::get<RunEventKind::Token>(events[kFirstRunEventsKept + 1].kind.value).text, "t1201");
    const auto& dropped = events[events.size() - 2];
    EXPECT_EQ(std::get<RunEventKind::LinesDropped>(dropped.kind.value).longest_bytes, kMaxStreamLineBytes + 1);
    EXPECT_EQ(dropped.sequence, kTokens);
    EXPECT_TRUE(std::holds_alternative<RunEventKind::Complete>(events.back().kind.value));
    EXPECT_EQ(events.back().sequence, kTokens + 1);
}

}  // namespace
}  // namespace tavrins::adapters
