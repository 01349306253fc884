// The one error of the teamwork sample backend. Presence and activity never
// fail; handoffs and pairing fail with the cases below, whose payloads are
// for tests and logs only: the commands pass on nothing but the kind.
#pragma once

#include <string>
#include <variant>

#include "tavrins/teamwork/handoff_manifest.hpp"
#include "tavrins/teamwork/pairing_session.hpp"

namespace tavrins::teamwork {

struct UnknownHandoff {
    std::string bundle_id;  // as requested
    bool operator==(const UnknownHandoff&) const = default;
};
struct HandoffCheck {
    HandoffCheckError error;
    bool operator==(const HandoffCheck&) const = default;
};
struct UnknownPairingDevice {
    std::string device_id;  // as requested
    bool operator==(const UnknownPairingDevice&) const = default;
};
struct UnsupportedPairingRole {
    std::string role;  // trimmed, ASCII letters lower-cased
    bool operator==(const UnsupportedPairingRole&) const = default;
};
struct PairingCheck {
    PairingViolation violation;
    bool operator==(const PairingCheck&) const = default;
};

using TeamworkError =
    std::variant<UnknownHandoff, HandoffCheck, UnknownPairingDevice, UnsupportedPairingRole, PairingCheck>;

}  // namespace tavrins::teamwork
