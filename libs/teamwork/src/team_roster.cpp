/*
 * Maps trust and presence values to fixed words, returned as views of string literals that stay
 * valid for the whole run.
 */
#include "tavrins/teamwork/team_roster.hpp"

namespace tavrins::teamwork {

std::string_view trust_status_word(TrustStatus status) {
    switch (status) {
        case TrustStatus::Pending:
            return "Pending";
        case TrustStatus::Trusted:
            return "Trusted";
        default:
            // A stored byte outside the known codes is never read as trust.
            return "Revoked";
    }
}

std::string_view presence_status_name(PresenceStatus status) {
    switch (status) {
        case PresenceStatus::online:
            return "online";
        case PresenceStatus::away:
            return "away";
        case PresenceStatus::waiting_for_packet:
            return "waiting_for_packet";
        // Leaves the switch for the shared return, so a value outside the four names also reads
        // "offline".
        case PresenceStatus::offline:
            break;
    }
    return "offline";
}

}  // namespace tavrins::teamwork
