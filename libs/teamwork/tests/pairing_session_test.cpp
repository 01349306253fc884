/*
 * Tests the pairing rules from the outside in: a table breaks a valid approval at any of its three
 * layers and expects the first broken rule back from check_pairing_approval. Further tests fix the
 * position of the rules in the violation variant, the device and channel built from a good
 * approval, and the words for trust and presence. The cases share two builders whose values fit
 * together, so a change to a builder can alter what many cases prove.
 */
#include "tavrins/teamwork/pairing_session.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace tavrins::teamwork {
namespace {

namespace rule = pairing_rule;

// The window runs from 1000 to 2000, and mode 2 makes the payload compulsory. The admitted roles
// leave out Viewer, which the last table case relies on.
PairingSession valid_session() {
    return {.channel_id = "pairing-channel-x",
            .workspace_id = "ws",
            .host_device_id = "device-host",
            .host_public_key = {1, 2, 3},
            .invitation_code = "950-271",
            .out_of_band_payload = "tavrins-pairing:950-271",
            .workspace_binding = {.workspace_id = "ws",
                                  .roles = {WorkspaceRole::Reviewer, WorkspaceRole::Editor},
                                  .flags = 0,
                                  .encrypted = true},
            .current_cursor = "cursor",
            .issued_at_ms = 1000,
            .expires_at_ms = 2000,
            .schema_version = 1,
            .out_of_band_mode = 2};
}

// Approved at 1500, inside the session's window, by the same device id that the session names as
// host, and granting a role that the binding admits. Changing any of these would make the "valid"
// case fail.
PairingApproval valid_approval() {
    return {.pairing_request = {valid_session(),
                                {.device_id = "device-guest",
                                 .display_name = "Guest",
                                 .public_key = {7, 8, 9},
                                 .key_proof = {.proof_digest = "blake3:x", .proof_signature = {1, 2, 3, 4}}}},
            .approver_device_id = "device-host",
            .approver_role = WorkspaceRole::Owner,
            .audit_event_id = "audit-1",
            .approved_at_ms = 1500,
            .host_approved = true,
            .granted_role = WorkspaceRole::Editor};
}

// An empty violation means that the approval must pass.
struct Case {
    std::string name;
    std::function<void(PairingApproval&)> change;
    std::optional<PairingViolation> violation;
};

// Every rule in order, with the ones the Part's edge cases pair up; the
// approval wraps the request which wraps the session, so one table covers
// all three layers.
TEST(Pairing, TheFirstBrokenRuleOfSessionRequestAndApprovalIsReported) {
    // Lifts a change to the session into a change to the whole approval, so that every table entry
    // has the same type. f is captured by copy because the returned lambda outlives this call.
    const auto session = [](auto f) { return [f](PairingApproval& a) { f(a.pairing_request.session); }; };
    const auto candidate = [](auto f) { return [f](PairingApproval& a) { f(a.pairing_request.candidate); }; };
    // The time cases sit on both sides of the limit: an approval at 1999 passes and one at 2000,
    // the expiry itself, fails. The candidate name made of U+00A0 shows that a no-break space
    // counts as blank, just like ordinary spaces and tabs.
    const std::vector<Case> cases{
        {"valid", [](PairingApproval&) {}, std::nullopt},
        {"version 2 and no code", session([](PairingSession& s) {
             // Two rules are broken at once, and the version, tested first, must hide the missing
             // code.
             s.schema_version = 2;
             s.invitation_code.clear();
         }),
         rule::SessionVersionMismatch{1, 2}},
        {"code of blanks", session([](PairingSession& s) { s.invitation_code = "   "; }),
         rule::MissingInvitationCode{}},
        {"mode 2 without payload", session([](PairingSession& s) { s.out_of_band_payload.reset(); }),
         rule::MissingOutOfBandPayload{}},
        {"mode 2 with blank payload", session([](PairingSession& s) { s.out_of_band_payload = " \t"; }),
         rule::MissingOutOfBandPayload{}},
        {"mode 0 without payload", session([](PairingSession& s) {
             // Takes the payload away as in the mode 2 case above, but here the approval passes,
             // since mode 0 asks for none.
             s.out_of_band_mode = 0;
             s.out_of_band_payload.reset();
         }),
         std::nullopt},
        {"no host key", session([](PairingSession& s) { s.host_public_key.clear(); }), rule::MissingHostKey{}},
        {"binding differs in case", session([](PairingSession& s) { s.workspace_binding.workspace_id = "WS"; }),
         rule::SessionBindingMismatch{"ws", "WS"}},
        {"not encrypted", session([](PairingSession& s) { s.workspace_binding.encrypted = false; }),
         rule::SessionNotEncrypted{}},
        {"issued at expiry", session([](PairingSession& s) { s.issued_at_ms = s.expires_at_ms; }),
         rule::InvalidWindow{}},
        {"approved at expiry", [](PairingApproval& a) { a.approved_at_ms = 2000; }, rule::SessionExpired{}},
        {"approved a millisecond before expiry", [](PairingApproval& a) { a.approved_at_ms = 1999; }, std::nullopt},
        {"approved before issue", [](PairingApproval& a) { a.approved_at_ms = 0; }, std::nullopt},
        {"host as candidate with a blank proof digest", candidate([](PairingCandidate& c) {
             // The candidate is the host and its digest is blank; the proof is tested first. The
             // "host as candidate" case below changes only the id and so reaches CandidateIsHost.
             c.device_id = "device-host";
             c.key_proof.proof_digest = " ";
         }),
         rule::IncompleteKeyProof{}},
        {"empty proof signature", candidate([](PairingCandidate& c) { c.key_proof.proof_signature.clear(); }),
         rule::IncompleteKeyProof{}},
        {"host as candidate", candidate([](PairingCandidate& c) { c.device_id = "device-host"; }),
         rule::CandidateIsHost{}},
        {"blank candidate name", candidate([](PairingCandidate& c) { c.display_name = "\u00a0"; }),
         rule::MissingCandidateName{}},
        {"no candidate key", candidate([](PairingCandidate& c) { c.public_key.clear(); }), rule::MissingCandidateKey{}},
        {"not approved by a wrong approver",
         [](PairingApproval& a) {
             // The approver is wrong as well, but a missing approval takes precedence. The next
             // case keeps the approval and gets ApproverNotHost.
             a.host_approved = false;
             a.approver_device_id = "device-other";
         },
         rule::NotApproved{}},
        {"wrong approver", [](PairingApproval& a) { a.approver_device_id = "device-other"; },
         rule::ApproverNotHost{"device-host", "device-other"}},
        {"approver not owner", [](PairingApproval& a) { a.approver_role = WorkspaceRole::Editor; },
         rule::ApproverNotOwner{}},
        {"viewer not admitted", [](PairingApproval& a) { a.granted_role = WorkspaceRole::Viewer; },
         rule::RoleNotAdmitted{WorkspaceRole::Viewer}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because the change alters it and the check then consumes it.
        PairingApproval approval = valid_approval();
        c.change(approval);
        const auto result = check_pairing_approval(std::move(approval));
        if (c.violation) {
            // Guards the error() call below, which is undefined when the result holds a value.
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.violation) << c.name;
        } else {
            EXPECT_TRUE(result) << c.name;
        }
    }
}

// The variant index serves as the rule's code, so inserting or moving an alternative would shift
// the codes after it. The probes sit on the layer borders: the session's eight rules take 0 to 7,
// the request's four take 8 to 11 and the approval's four take 12 to 15, which makes 16 in all.
TEST(Pairing, RuleCodesFollowTheirOrder) {
    EXPECT_EQ(PairingViolation(rule::SessionVersionMismatch{}).index(), 0U);
    EXPECT_EQ(PairingViolation(rule::SessionExpired{}).index(), 7U);
    EXPECT_EQ(PairingViolation(rule::MissingCandidateKey{}).index(), 11U);
    EXPECT_EQ(PairingViolation(rule::RoleNotAdmitted{}).index(), 15U);
    EXPECT_EQ(std::variant_size_v<PairingViolation>, 16U);
}

// Follows each input value to its place in the result. The check moves most fields out of the
// approval, so a field moved before its last use would show up here as a wrong or empty value.
TEST(Pairing, AnApprovalYieldsTheTrustedDeviceAndTheChannelListingIt) {
    const auto approved = check_pairing_approval(valid_approval());
    ASSERT_TRUE(approved);
    const TeamDevice& device = approved->device;
    EXPECT_EQ(device.device_id, "device-guest");
    EXPECT_EQ(device.display_name, "Guest");
    EXPECT_EQ(device.public_key, (Bytes{7, 8, 9}));
    EXPECT_EQ(device.workspace_ids, std::vector<std::string>{"ws"});
    // Fails if any one of the three optionals is set, as a newly paired device has no origin, no
    // revocation and has not been seen.
    EXPECT_FALSE(device.origin || device.revocation || device.last_seen_at_ms);
    EXPECT_EQ(device.trust_status, TrustStatus::Trusted);
    EXPECT_EQ(device.role, WorkspaceRole::Editor);
    EXPECT_EQ(device.presence_status, PresenceStatus::offline);

    const TeamRoster& channel = approved->channel;
    EXPECT_EQ(channel.channel_id, "pairing-channel-x");
    EXPECT_EQ(channel.workspace_id, "ws");
    // The order matters to this comparison: host first, then candidate, matching the order of the
    // keys below.
    EXPECT_EQ(channel.member_device_ids, (std::vector<std::string>{"device-host", "device-guest"}));
    // Compared with a newly built session, since the one passed in was consumed by the check.
    EXPECT_EQ(channel.workspace_binding, valid_session().workspace_binding);
    EXPECT_EQ(channel.key_material,
              (ChannelKeyMaterial{{Bytes{1, 2, 3}, Bytes{7, 8, 9}}, "xchacha20poly1305", "ed25519"}));
    EXPECT_EQ(channel.current_cursor, "cursor");
    EXPECT_EQ(channel.share_store_status, ShareStoreStatus(ShareStoreReady{}));
    EXPECT_EQ(approved->audit_event_id, "audit-1");
}

TEST(TeamWords, TrustAndPresenceWords) {
    EXPECT_EQ(trust_status_word(TrustStatus::Pending), "Pending");
    EXPECT_EQ(trust_status_word(TrustStatus::Trusted), "Trusted");
    EXPECT_EQ(trust_status_word(TrustStatus::Revoked), "Revoked");
    // A value without an enumerator must not read as trusted, so it falls to the same word as
    // Revoked.
    EXPECT_EQ(trust_status_word(static_cast<TrustStatus>(9)), "Revoked");
    EXPECT_EQ(presence_status_name(PresenceStatus::offline), "offline");
    EXPECT_EQ(presence_status_name(PresenceStatus::online), "online");
    EXPECT_EQ(presence_status_name(PresenceStatus::away), "away");
    EXPECT_EQ(presence_status_name(PresenceStatus::waiting_for_packet), "waiting_for_packet");
}

}  // namespace
}  // namespace tavrins::teamwork
