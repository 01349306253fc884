// Pairing a teammate's device into a workspace's channel: the session the
// host opens, the request the device answers with, the host's approval, and
// the three layers of rules that judge them. A valid approval yields the
// trusted device and the channel that now lists it. The key proof is checked
// for presence only; these rules never verify a signature.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "tavrins/teamwork/team_roster.hpp"

namespace tavrins::teamwork {

inline constexpr std::uint32_t kPairingSchemaVersion = 1;

struct PairingSession {
    std::string channel_id;
    std::string workspace_id;
    std::string host_device_id;  // issued the invitation, and alone may approve
    Bytes host_public_key;
    std::string invitation_code;
    std::optional<std::string> out_of_band_payload;
    WorkspaceBinding workspace_binding;
    std::string current_cursor;
    std::int64_t issued_at_ms = 0;
    std::int64_t expires_at_ms = 0;  // valid strictly before
    std::uint32_t schema_version = 0;
    std::uint8_t out_of_band_mode = 0;  // 0: none; any other value needs the payload

    bool operator==(const PairingSession&) const = default;
};

struct PairingKeyProof {
    std::string proof_digest;  // a digest label; only its blankness is checked
    Bytes proof_signature;     // only its emptiness is checked
    bool operator==(const PairingKeyProof&) const = default;
};

struct PairingCandidate {
    std::string device_id;
    std::string display_name;
    Bytes public_key;
    PairingKeyProof key_proof;
    bool operator==(const PairingCandidate&) const = default;
};

struct PairingRequest {
    PairingSession session;
    PairingCandidate candidate;
    bool operator==(const PairingRequest&) const = default;
};

struct PairingApproval {
    PairingRequest pairing_request;
    std::string approver_device_id;
    WorkspaceRole approver_role = WorkspaceRole::Viewer;
    std::string audit_event_id;
    std::int64_t approved_at_ms = 0;
    bool host_approved = false;
    WorkspaceRole granted_role = WorkspaceRole::Viewer;
};

struct ApprovedPairing {
    TeamDevice device;
    TeamRoster channel;
    std::string audit_event_id;
};

// The first pairing rule broken; the alternatives stand in testing order, so
// the index of the alternative is the rule's code (0 to 15).
namespace pairing_rule {
struct SessionVersionMismatch {
    std::uint32_t expected = 0;
    std::uint32_t found = 0;
    bool operator==(const SessionVersionMismatch&) const = default;
};
struct MissingInvitationCode {
    bool operator==(const MissingInvitationCode&) const = default;
};
struct MissingOutOfBandPayload {
    bool operator==(const MissingOutOfBandPayload&) const = default;
};
struct MissingHostKey {
    bool operator==(const MissingHostKey&) const = default;
};
struct SessionBindingMismatch {
    std::string expected;
    std::string found;
    bool operator==(const SessionBindingMismatch&) const = default;
};
struct SessionNotEncrypted {
    bool operator==(const SessionNotEncrypted&) const = default;
};
struct InvalidWindow {
    bool operator==(const InvalidWindow&) const = default;
};
struct SessionExpired {
    bool operator==(const SessionExpired&) const = default;
};
struct IncompleteKeyProof {
    bool operator==(const IncompleteKeyProof&) const = default;
};
struct CandidateIsHost {
    bool operator==(const CandidateIsHost&) const = default;
};
struct MissingCandidateName {
    bool operator==(const MissingCandidateName&) const = default;
};
struct MissingCandidateKey {
    bool operator==(const MissingCandidateKey&) const = default;
};
struct NotApproved {
    bool operator==(const NotApproved&) const = default;
};
struct ApproverNotHost {
    std::string expected;
    std::string found;
    bool operator==(const ApproverNotHost&) const = default;
};
struct ApproverNotOwner {
    bool operator==(const ApproverNotOwner&) const = default;
};
struct RoleNotAdmitted {
    WorkspaceRole granted = WorkspaceRole::Viewer;
    bool operator==(const RoleNotAdmitted&) const = default;
};
}  // namespace pairing_rule

using PairingViolation =
    std::variant<pairing_rule::SessionVersionMismatch, pairing_rule::MissingInvitationCode,
                 pairing_rule::MissingOutOfBandPayload, pairing_rule::MissingHostKey,
                 pairing_rule::SessionBindingMismatch, pairing_rule::SessionNotEncrypted, pairing_rule::InvalidWindow,
                 pairing_rule::SessionExpired, pairing_rule::IncompleteKeyProof, pairing_rule::CandidateIsHost,
                 pairing_rule::MissingCandidateName, pairing_rule::MissingCandidateKey, pairing_rule::NotApproved,
                 pairing_rule::ApproverNotHost, pairing_rule::ApproverNotOwner, pairing_rule::RoleNotAdmitted>;

// Rules 0 to 7 at the check time `at_ms`. The issue time is not compared
// with it: a check before the session was issued passes.
[[nodiscard]] std::expected<void, PairingViolation> validate_pairing_session(const PairingSession& session,
                                                                             std::int64_t at_ms);
// The session's rules, then rules 8 to 11 on the candidate.
[[nodiscard]] std::expected<void, PairingViolation> validate_pairing_request(const PairingRequest& request,
                                                                             std::int64_t at_ms);
// The request's rules at the approval time, then rules 12 to 15; on success
// the trusted device and the channel with it as a member. The host's
// invitation, out-of-band payload and the candidate's key proof are dropped.
[[nodiscard]] std::expected<ApprovedPairing, PairingViolation> check_pairing_approval(PairingApproval approval);

}  // namespace tavrins::teamwork
