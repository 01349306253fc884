#include "harness/run_events.hpp"

#include <limits>

#include <fmt/format.h>

#include "tavrins/adapters/event_window.hpp"

namespace tavrins::app::harness {

std::string events_left_out_text(std::uint64_t count) {
    return fmt::format(
        "{} left out here; a run keeps its first {} and its latest {} events, at most {} KiB and {} KiB "
        "of them",
        count == 1 ? std::string("1 event") : fmt::format("{} events", count), adapters::kFirstRunEventsKept,
        adapters::kLatestRunEventsKept, adapters::kFirstRunEventsBytes >> 10, adapters::kLatestRunEventsBytes >> 10);
}

std::size_t RunEventDtoBytes::operator()(const HarnessRunEventDto& event) const {
    // As the adapters measure the event the detail was made from: the frame
    // holds the kind.
    return adapters::kEventFrameBytes + adapters::json_text_bytes(event.run_id) +
           adapters::json_text_bytes(event.detail);
}

std::vector<HarnessRunEventDto> keep_run_events(std::vector<HarnessRunEventDto> events) {
    std::size_t bytes = 0;
    for (auto& event : events) {
        adapters::cut_event_text(event.detail);
        bytes += RunEventDtoBytes{}(event);
    }
    // A kept list, with its notes, is kept as it is: nothing in it is
    // counted again.
    if (adapters::within_kept_bounds(events.size(), bytes)) return events;
    adapters::EventWindow<HarnessRunEventDto, RunEventDtoBytes> window;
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
