/*
 * Tests the pairing entry points built on the session rules: the slug that goes into a channel id,
 * the sample invitation, approval by device and role text, and the status list. One test joins
 * pairing to presence by feeding an approved channel and device to is_trusted_channel_member.
 */
#include "tavrins/teamwork/pairing.hpp"

#include <gtest/gtest.h>

#include "tavrins/teamwork/presence.hpp"

namespace tavrins::teamwork {
namespace {

// Outer blanks go first, then each character that is not an ASCII letter or digit becomes one
// dash, and dashes at the ends are dropped. "  Quenna  Mac!  " keeps two dashes for its two inner
// spaces and loses the one from "!", giving "quenna--mac". The count is per character, not per
// byte: the four-byte emoji in the last case leaves a single dash. A label with nothing left
// becomes "workspace".
TEST(ChannelSlug, Labels) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Quenna Mac", "quenna-mac"},
        {"  Quenna  Mac!  ", "quenna--mac"},
        {"M\u00fcller", "m-ller"},
        {"Anna & Ben", "anna---ben"},
        {"team_b 2", "team-b-2"},
        {"\u3000Quenna\u2003", "quenna"},
        {"---", "workspace"},
        {"\u00e4\u00f6\u00fc", "workspace"},
        {"", "workspace"},
        {"a\U0001F600b", "a-b"},
    };
    for (const auto& [label, slug] : cases) EXPECT_EQ(channel_slug(label), slug) << label;
}

// The label is trimmed before use, both for the display name and for the slug in the channel id,
// and a workspace nobody knows gets the same answer.
TEST(BeginPairing, AnswersTheSampleInvitationForAnyWorkspace) {
    for (const char* workspace : {"workspace-f02", "no-such-workspace"}) {
        const auto invitation = begin_pairing(workspace, " Quenna Mac ");
        ASSERT_TRUE(invitation) << workspace;
        EXPECT_EQ(invitation->channel_id, "pairing-channel-quenna-mac");
        EXPECT_EQ(invitation->invitation_code, "950-271");
        EXPECT_EQ(invitation->device_id, "device-quenna-mac");
        EXPECT_EQ(invitation->display_name, "Quenna Mac");
        EXPECT_EQ(invitation->expires_at_ms, 2'700'000);
        EXPECT_EQ(invitation->trust_status, TrustStatus::Pending);
    }
    // The payload ends in the same code that the invitation shows.
    EXPECT_EQ(build_pairing_session("w", "x").out_of_band_payload, "tavrins-pairing:950-271");
}

// Approval fails at the first of three stages. An unknown device wins over a bad role, as
// "device-host" with "owner" shows. The role text is then trimmed and lower-cased for ASCII
// letters only, so the accented capital in " RÉVIEWER " survives into the error. "viewer" is a
// readable role and fails only in the pairing rules, because the session does not admit it.
TEST(ApprovePairing, DeviceThenRoleThenRules) {
    struct Case {
        std::string device;
        std::string role;
        std::optional<TeamworkError> error;  // none: Trusted
        // Read only when no error is expected, so the failing cases leave it out.
        WorkspaceRole granted = WorkspaceRole::Reviewer;
    };
    const std::vector<Case> cases{
        {"device-quenna-mac", "reviewer", std::nullopt, WorkspaceRole::Reviewer},
        {"device-quenna-mac", " Editor ", std::nullopt, WorkspaceRole::Editor},
        {"device-quenna-mac", "REVIEWER\t", std::nullopt, WorkspaceRole::Reviewer},
        {"device-quenna-mac", "viewer", PairingCheck{pairing_rule::RoleNotAdmitted{WorkspaceRole::Viewer}}},
        {"device-quenna-mac", "owner", UnsupportedPairingRole{"owner"}},
        {"device-quenna-mac", "", UnsupportedPairingRole{""}},
        {"device-quenna-mac", "reviewer!", UnsupportedPairingRole{"reviewer!"}},
        {"device-quenna-mac", " R\u00c9VIEWER ", UnsupportedPairingRole{"r\u00c9viewer"}},
        {"Device-quenna-mac", "editor", UnknownPairingDevice{"Device-quenna-mac"}},
        {"device-host", "owner", UnknownPairingDevice{"device-host"}},
    };
    for (const auto& c : cases) {
        const auto paired = approve_pairing("ws-7", c.device, c.role);
        if (c.error) {
            ASSERT_FALSE(paired) << c.device << " " << c.role;
            EXPECT_EQ(paired.error(), *c.error) << c.device << " " << c.role;
            continue;
        }
        ASSERT_TRUE(paired) << c.role;
        EXPECT_EQ(paired->device_id, "device-quenna-mac");
        EXPECT_EQ(paired->display_name, "Quenna Mac");
        EXPECT_EQ(paired->channel_id, "pairing-channel-quenna-mac");
        EXPECT_EQ(paired->workspace_id, "ws-7");
        EXPECT_EQ(paired->trust_status, TrustStatus::Trusted);
        EXPECT_EQ(paired->device.role, c.granted);
        EXPECT_EQ(paired->device.workspace_ids, std::vector<std::string>{"ws-7"});
    }
}

// What pairing approves is what presence counts as a trusted member.
TEST(ApprovePairing, TheApprovedDeviceIsATrustedMemberOfItsChannel) {
    // The approver id has to equal the host id inside build_pairing_session, and the approval time
    // has to lie before that session's expiry, or the check fails before membership is tested.
    auto approved = check_pairing_approval({
        .pairing_request = {build_pairing_session("ws-7", "Quenna Mac"),
                            {"device-quenna-mac", "Quenna Mac", sample_key_a(), {"blake3:p", {1, 2, 3, 4}}}},
        .approver_device_id = "device-host",
        .approver_role = WorkspaceRole::Owner,
        .audit_event_id = "audit",
        .approved_at_ms = kPairingApprovedAtMs,
        .host_approved = true,
        .granted_role = WorkspaceRole::Editor,
    });
    ASSERT_TRUE(approved);
    EXPECT_TRUE(is_trusted_channel_member(approved->channel, approved->device));
}

// The list is read before and after an approval for workspace "a" and must not change, so
// approving writes nothing that pairing_device_statuses reads. The Trusted status exists only in
// the value that approve_pairing returns.
TEST(PairingStatuses, StayPendingAfterAnApproval) {
    const std::vector<PairingDeviceStatus> pending{{"device-quenna-mac", "Quenna Mac", TrustStatus::Pending}};
    EXPECT_EQ(pairing_device_statuses("a"), pending);
    ASSERT_TRUE(approve_pairing("a", "device-quenna-mac", "editor"));
    EXPECT_EQ(pairing_device_statuses("a"), pending);
    EXPECT_EQ(pairing_device_statuses("b"), pending);
}

}  // namespace
}  // namespace tavrins::teamwork
