#include "harness/run_events.hpp"

#include <limits>

#include <fmt/format.h>

#include "tavrins/adapters/event_window.hpp"

namespace tavrins::app::harness {

std::string events_left_out_text(std::uint64_t count) {
    return fmt::format("{} left out here; a run keeps its first {} and its latest {} events",
                       count == 1 ? std::string("1 event") : fmt::format("{} events", count),
                       adapters::kFirstRunEventsKept, adapters::kLatestRunEventsKept);
}

std::vector<HarnessRunEventDto> keep_run_events(std::vector<HarnessRunEventDto> events) {
    // A kept list may also hold the note of output lines left out.
    if (events.size() <= adapters::kMaxRunEventsKept + 1) return events;
    adapters::EventWindow<HarnessRunEventDto> window;
    for (auto& event : events) window.push(std::move(event));
    events.clear();
    return window.kept([](std::uint64_t count, const HarnessRunEventDto& before) {
        constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
        const std::uint32_t sequence = before.sequence == kLast ? kLast : before.sequence + 1;
        return HarnessRunEventDto{before.run_id, sequence, std::string(kEventsLeftOutKind),
                                  events_left_out_text(count)};
    });
}

}  // namespace tavrins::app::harness
