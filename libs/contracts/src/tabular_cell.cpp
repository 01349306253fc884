/*
 * Turns values of tabular cells into text: amounts in minor units become decimals with two places,
 * and criticality, run state and gate status become lowercase words. Each word function falls back
 * to its first listed word when the value matches no enumerator.
 */
#include "tavrins/contracts/tabular_cell.hpp"

#include <fmt/format.h>

namespace tavrins::contracts {

std::string amount_with_cents(std::int64_t amount_minor) {
    // The sign is written from the original amount, since the unsigned magnitude cannot carry it
    // and a whole part of zero would lose it. With magnitude 5, an amount of -5 prints as "-0.05";
    // the two-digit padding supplies the zero before the 5.
    const std::uint64_t m = amount_magnitude(amount_minor);
    return fmt::format("{}{}.{:02}", amount_minor < 0 ? "-" : "", m / 100, m % 100);
}

std::string_view criticality_word(TabularCriticality criticality) {
    switch (criticality) {
        case TabularCriticality::Informational:
            return "informational";
        case TabularCriticality::Material:
            return "material";
        case TabularCriticality::Critical:
            return "critical";
    }
    return "informational";
}

std::string_view run_state_word(TabularRunState state) {
    switch (state) {
        case TabularRunState::Idle:
            return "idle";
        case TabularRunState::Queued:
            return "queued";
        case TabularRunState::Running:
            return "running";
        case TabularRunState::Done:
            return "done";
        case TabularRunState::Error:
            return "error";
        case TabularRunState::Stale:
            return "stale";
    }
    return "idle";
}

std::string_view gate_status_word(TabularGateStatus status) {
    switch (status) {
        case GateStatus::Pending:
            return "pending";
        case GateStatus::Confirmed:
            return "confirmed";
        case GateStatus::Corrected:
            return "corrected";
        case GateStatus::Rejected:
            return "rejected";
        case GateStatus::Gap:
            return "gap";
    }
    return "pending";
}

}  // namespace tavrins::contracts
