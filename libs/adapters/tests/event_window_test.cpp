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
    std::uint64_t left_out = 0;  // set only on the event that tells of the rest
    bool operator==(const Numbered&) const = default;
};

TEST(EventWindow, KeepsTheFirstAndTheLatestAndCountsTheRest) {
    struct Case {
        std::uint64_t pushed;
        std::uint64_t left_out;
    };
    for (const auto [pushed, left_out] :
         {Case{0, 0}, Case{kFirstRunEventsKept, 0}, Case{kFirstRunEventsKept + kLatestRunEventsKept, 0},
          Case{kFirstRunEventsKept + kLatestRunEventsKept + 1, 1}, Case{50'000, 49'000}}) {
        EventWindow<Numbered> window;
        for (std::uint64_t i = 0; i < pushed; ++i) window.push({i});
        EXPECT_EQ(window.left_out(), left_out) << pushed;
        const auto kept = window.kept([](std::uint64_t count, const Numbered& before) {
            return Numbered{before.number + 1, count};
        });
        std::vector<Numbered> want;
        for (std::uint64_t i = 0; i < pushed; ++i) {
            if (i == kFirstRunEventsKept && left_out > 0) want.push_back({i, left_out});
            if (i < kFirstRunEventsKept || i >= kFirstRunEventsKept + left_out) want.push_back({i});
        }
        EXPECT_EQ(kept, want) << pushed;
    }
}

// The stream's numbers survive the window, and the note of lines the launcher
// left out goes before the end with the next number.
TEST(EventWindow, ALongStreamKeepsItsNumbersBesideTheNoteOfLinesLeftOut) {
    constexpr std::uint64_t kTokens = 2'000;
    std::string out;
    for (std::uint64_t i = 0; i < kTokens; ++i)
        out += fmt::format(R"({{"type":"assistant","message":{{"content":[{{"type":"text","text":"t{}"}}]}}}})"
                           "\n",
                           i);
    out += R"({"type":"result","subtype":"success","result":"done"})";
    const RunId run{"claude-run-1"};
    const auto outcome =
        run_child_to_outcome(std::make_shared<GivenChild>(ChildOutput{std::move(out), {}, true, 0, {90'000}}), run);
    EXPECT_EQ(outcome.state, HarnessRunState::Completed);
    const auto& events = outcome.events;
    ASSERT_EQ(events.size(), kMaxRunEventsKept + 1);
    EXPECT_EQ(std::get<RunEventKind::Token>(events[kFirstRunEventsKept - 1].kind.value).text, "t199");
    const auto& told = events[kFirstRunEventsKept];
    EXPECT_EQ(std::get<RunEventKind::EventsLeftOut>(told.kind.value).count, kTokens + 1 - 1000);
    EXPECT_EQ(told.sequence, kFirstRunEventsKept);
    EXPECT_EQ(std::get<RunEventKind::Token>(events[kFirstRunEventsKept + 1].kind.value).text, "t1201");
    const auto& dropped = events[events.size() - 2];
    EXPECT_EQ(std::get<RunEventKind::LinesDropped>(dropped.kind.value).longest_bytes, 90'000u);
    EXPECT_EQ(dropped.sequence, kTokens);
    EXPECT_TRUE(std::holds_alternative<RunEventKind::Complete>(events.back().kind.value));
    EXPECT_EQ(events.back().sequence, kTokens + 1);
}

}  // namespace
}  // namespace tavrins::adapters
