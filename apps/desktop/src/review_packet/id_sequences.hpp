// The numbers that keep staged packet ids distinct where the id's other parts
// (a millisecond stamp, an artifact) can repeat: one sequence per stager
// that numbers its ids, from 1 per runtime.
#pragma once

#include <array>
#include <cstdint>

namespace tavrins::app::review_packet {

enum class PacketSequence : std::uint8_t {
    LeaveGrid,     // reconciliation leave-grid packets
    DocxReimport,  // document re-import packets
};

class PacketIdSequences {
public:
    // The next number of `which`; a number once taken is never given again,
    // even when the staging that took it then fails.
    std::uint64_t take(PacketSequence which) { return next_[static_cast<std::size_t>(which)]++; }
    // The number the next `take` of `which` gives.
    [[nodiscard]] std::uint64_t upcoming(PacketSequence which) const { return next_[static_cast<std::size_t>(which)]; }

private:
    std::array<std::uint64_t, 2> next_{1, 1};
};

}  // namespace tavrins::app::review_packet
