/*
 * Checks a pairing in three nested layers, session, request and approval, and turns an approval
 * that passes into a device record and the channel roster that lists it. Each layer runs the one
 * inside it first and hands its violation on unchanged, so a caller gets one violation, the first
 * in a fixed order. The time to judge by comes from the caller, and the result is returned by
 * value without being stored here.
 */
#include "tavrins/teamwork/pairing_session.hpp"

#include <algorithm>

#include "tavrins/platform/text.hpp"

namespace tavrins::teamwork {

namespace rule = pairing_rule;

std::expected<void, PairingViolation> validate_pairing_session(const PairingSession& session, std::int64_t at_ms) {
    if (session.schema_version != kPairingSchemaVersion) {
        return std::unexpected(rule::SessionVersionMismatch{kPairingSchemaVersion, session.schema_version});
    }
    if (platform::is_blank(session.invitation_code)) return std::unexpected(rule::MissingInvitationCode{});
    // Mode 0 needs no payload, while other modes need one that is present and not blank. The
    // optional is tested before it is dereferenced.
    if (session.out_of_band_mode != 0 &&
        (!session.out_of_band_payload || platform::is_blank(*session.out_of_band_payload))) {
        return std::unexpected(rule::MissingOutOfBandPayload{});
    }
    if (session.host_public_key.empty()) return std::unexpected(rule::MissingHostKey{});
    // An exact comparison, so "ws" against "WS" is a mismatch. The violation carries the session's
    // id first, then the binding's.
    if (session.workspace_binding.workspace_id != session.workspace_id) {
        return std::unexpected(
            rule::SessionBindingMismatch{session.workspace_id, session.workspace_binding.workspace_id});
    }
    if (!session.workspace_binding.encrypted) return std::unexpected(rule::SessionNotEncrypted{});
    // An empty or inverted window is reported as such even when at_ms lies past its end, because
    // this test comes before the expiry test.
    if (session.issued_at_ms >= session.expires_at_ms) return std::unexpected(rule::InvalidWindow{});
    // The end is exclusive: with expires_at_ms 2000, a time of 1999 passes and 2000 fails.
    if (at_ms >= session.expires_at_ms) return std::unexpected(rule::SessionExpired{});
    return {};
}

std::expected<void, PairingViolation> validate_pairing_request(const PairingRequest& request, std::int64_t at_ms) {
    if (auto session = validate_pairing_session(request.session, at_ms); !session) return session;
    const PairingCandidate& candidate = request.candidate;
    // Tested before the host comparison, so a host posing as candidate with a blank digest gets
    // IncompleteKeyProof.
    if (platform::is_blank(candidate.key_proof.proof_digest) || candidate.key_proof.proof_signature.empty()) {
        return std::unexpected(rule::IncompleteKeyProof{});
    }
    if (candidate.device_id == request.session.host_device_id) return std::unexpected(rule::CandidateIsHost{});
    if (platform::is_blank(candidate.display_name)) return std::unexpected(rule::MissingCandidateName{});
    if (candidate.public_key.empty()) return std::unexpected(rule::MissingCandidateKey{});
    return {};
}

std::expected<ApprovedPairing, PairingViolation> check_pairing_approval(PairingApproval approval) {
    // The approval time is the moment the session's expiry is judged at.
    if (auto request = validate_pairing_request(approval.pairing_request, approval.approved_at_ms); !request) {
        return std::unexpected(std::move(request.error()));
    }
    // Mutable references into the by-value parameter, so that the fields can be moved out once the
    // checks are done.
    PairingSession& session = approval.pairing_request.session;
    PairingCandidate& candidate = approval.pairing_request.candidate;
    if (!approval.host_approved) return std::unexpected(rule::NotApproved{});
    if (approval.approver_device_id != session.host_device_id) {
        return std::unexpected(rule::ApproverNotHost{session.host_device_id, approval.approver_device_id});
    }
    if (approval.approver_role != WorkspaceRole::Owner) return std::unexpected(rule::ApproverNotOwner{});
    // An empty role list admits no role.
    if (std::ranges::find(session.workspace_binding.roles, approval.granted_role) ==
        session.workspace_binding.roles.end()) {
        return std::unexpected(rule::RoleNotAdmitted{approval.granted_role});
    }

    // Built before the channel and copying the ids and the key, because the channel moves those
    // same fields out below. Only the display name is moved here, as nothing reads it again.
    TeamDevice device{
        .device_id = candidate.device_id,
        .display_name = std::move(candidate.display_name),
        .origin = std::nullopt,
        .public_key = candidate.public_key,
        .workspace_ids = {session.workspace_id},
        .revocation = std::nullopt,
        .last_seen_at_ms = std::nullopt,
        .trust_status = TrustStatus::Trusted,
        .role = approval.granted_role,
        .presence_status = PresenceStatus::offline,
    };
    // The host comes first and the candidate second, in the member ids as in the public keys.
    TeamRoster channel{
        .channel_id = std::move(session.channel_id),
        .workspace_id = std::move(session.workspace_id),
        .member_device_ids = {std::move(approval.approver_device_id), std::move(candidate.device_id)},
        .workspace_binding = std::move(session.workspace_binding),
        .key_material = {.public_keys = {std::move(session.host_public_key), std::move(candidate.public_key)},
                         .cipher = "xchacha20poly1305",
                         .signature = "ed25519"},
        .current_cursor = std::move(session.current_cursor),
        .share_store_status = ShareStoreReady{},
        .advisory_only = true,
    };
    return ApprovedPairing{std::move(device), std::move(channel), std::move(approval.audit_event_id)};
}

}  // namespace tavrins::teamwork
