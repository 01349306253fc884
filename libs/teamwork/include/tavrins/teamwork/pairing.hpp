// Pairing over the sample team: one session shape, one candidate device
// ("device-quenna-mac") and a fixed pairing clock. No key is made or
// exchanged and nothing is kept: an approval is not remembered, so the
// status stays Pending and every call repeats with the same outcome.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/teamwork/error.hpp"
#include "tavrins/teamwork/pairing_session.hpp"

namespace tavrins::teamwork {

// The pairing clock: a session is issued at the first instant and lasts 15
// minutes; begin checks at issue, approve at ten milliseconds after.
inline constexpr std::int64_t kPairingIssuedAtMs = 1'800'000;
inline constexpr std::int64_t kPairingExpiresAtMs = 2'700'000;
inline constexpr std::int64_t kPairingApprovedAtMs = 1'800'010;

inline constexpr std::string_view kCandidateDeviceId = "device-quenna-mac";
inline constexpr std::string_view kCandidateDisplayName = "Quenna Mac";

struct PairingInvitation {
    std::string channel_id;
    std::string invitation_code;
    std::string device_id;  // the device expected to answer
    std::string display_name;
    std::int64_t expires_at_ms = 0;
    TrustStatus trust_status = TrustStatus::Pending;
};

struct PairedDevice {
    TeamDevice device;
    std::string device_id;
    std::string display_name;
    std::string channel_id;
    std::string workspace_id;
    TrustStatus trust_status = TrustStatus::Pending;
};

struct PairingDeviceStatus {
    std::string device_id;
    std::string display_name;
    TrustStatus trust_status = TrustStatus::Pending;
    bool operator==(const PairingDeviceStatus&) const = default;
};

// The label trimmed, ASCII letters lower-cased, every other character but
// ASCII letters and digits one "-" (runs kept), "-" cut from both ends;
// "workspace" when nothing is left.
[[nodiscard]] std::string channel_slug(std::string_view label);

[[nodiscard]] PairingSession build_pairing_session(std::string_view workspace_id, std::string_view label);

[[nodiscard]] std::expected<PairingInvitation, TeamworkError> begin_pairing(std::string_view workspace_id,
                                                                            std::string_view display_name);
// The device first (byte for byte), then the role text ("reviewer", "viewer"
// or "editor" after trimming and ASCII lower-casing), then the approval rules.
[[nodiscard]] std::expected<PairedDevice, TeamworkError> approve_pairing(std::string_view workspace_id,
                                                                         std::string_view device_id,
                                                                         std::string_view role);
[[nodiscard]] std::vector<PairingDeviceStatus> pairing_device_statuses(std::string_view workspace_id);

}  // namespace tavrins::teamwork
