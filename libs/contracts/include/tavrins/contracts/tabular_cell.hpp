// One cell of a tabular review grid, and the words its states are shown by.
//
// The review grids, their export and the leave grid of the payment
// reconciliation all hold cells of this one shape; the value, gate status and
// citation records are the review packet's own, so a staged cell change
// carries them unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/contracts/review_packet.hpp"

namespace tavrins::contracts {

using TabularCellValue = CellValue;
using TabularListItem = CellListItem;
using TabularGateStatus = GateStatus;
// One anchored quote in a source document; cells name it by its citation id.
using TabularEvidence = TabularCitation;

// The codes are stable: each is stored as one byte.
enum class TabularCriticality : std::uint8_t { Informational = 0, Material = 1, Critical = 2 };
enum class TabularRunState : std::uint8_t { Idle = 0, Queued = 1, Running = 2, Done = 3, Error = 4, Stale = 5 };

// "informational", "material", "critical".
[[nodiscard]] std::string_view criticality_word(TabularCriticality criticality);
// "idle", "queued", "running", "done", "error", "stale".
[[nodiscard]] std::string_view run_state_word(TabularRunState state);
// "pending", "confirmed", "corrected", "rejected", "gap".
[[nodiscard]] std::string_view gate_status_word(TabularGateStatus status);

// An amount in hundredths as "[-]whole.cc"; exact for every 64-bit amount,
// the most negative one included.
[[nodiscard]] std::string amount_with_cents(std::int64_t amount_minor);
// The magnitude of an amount, computed without signed overflow.
[[nodiscard]] constexpr std::uint64_t amount_magnitude(std::int64_t amount_minor) {
    const auto bits = static_cast<std::uint64_t>(amount_minor);
    return amount_minor < 0 ? ~bits + 1 : bits;
}

// A person has checked the cell off: confirmed it, or corrected it.
[[nodiscard]] constexpr bool is_settled(TabularGateStatus status) {
    return status == GateStatus::Confirmed || status == GateStatus::Corrected;
}
// A cell whose extraction failed or whose source moved on since.
[[nodiscard]] constexpr bool is_stale_or_error(TabularRunState state) {
    return state == TabularRunState::Error || state == TabularRunState::Stale;
}

struct TabularCell {
    std::string row_id;
    std::string column_id;
    // The first one is the cell's citation; the list may be empty.
    std::vector<std::string> citations;
    std::string extractor;
    // The last column run that touched the cell.
    std::optional<std::string> run_id;
    std::optional<TabularCellValue> value;
    // The extraction's confidence between 0 and 1.
    std::optional<float> sureness;
    TabularGateStatus gate_status = GateStatus::Pending;
    TabularRunState run_state = TabularRunState::Idle;
    bool operator==(const TabularCell&) const = default;
};

}  // namespace tavrins::contracts
