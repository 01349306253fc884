// A run's events as the page and the run record hold them: at most the first
// and the latest events the adapters keep, each text cut to its bound
// (tavrins/adapters/event_window.hpp), with one event of the kind
// "eventsLeftOut" between them that tells how many were left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/records.hpp"

namespace tavrins::app::harness {

inline constexpr std::string_view kEventsLeftOutKind = "eventsLeftOut";

// "1 event left out here" or "{} events left out here", with the bounds.
[[nodiscard]] std::string events_left_out_text(std::uint64_t count);

// The bytes one event costs in an answer or a record, its frame included.
struct RunEventDtoBytes {
    [[nodiscard]] std::size_t operator()(const HarnessRunEventDto& event) const;
};

// The same bounds over events already in the page's form: a record saved
// before runs were bounded (in number, or in bytes) still reads, and costs
// no more in memory or in a listing than one saved since. A list within the
// bounds passes with only its long texts cut.
[[nodiscard]] std::vector<HarnessRunEventDto> keep_run_events(std::vector<HarnessRunEventDto> events);

}  // namespace tavrins::app::harness
