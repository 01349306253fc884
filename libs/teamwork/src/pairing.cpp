/*
 * Plays both sides of a pairing: it builds the host's session and the candidate's answer from
 * constants and leaves the verdict to the session and approval rules. Beginning checks a session
 * alone; approving builds its own session instead of taking one, so neither call depends on the
 * other. Broken rules come back wrapped in PairingCheck, while an unknown device or role is turned
 * away before any session is built.
 */
#include "tavrins/teamwork/pairing.hpp"

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/teamwork/presence.hpp"

namespace tavrins::teamwork {

namespace {

constexpr std::string_view kInvitationCode = "950-271";

// Takes a whole code point, so a letter outside ASCII, such as é, fails all three ranges.
bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Works on bytes without the locale. The bytes of multi-byte UTF-8 characters lie outside A to Z
// and stay as they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Expects text already trimmed and lower-cased; "owner" is not on offer. "viewer" is recognised
// here although the session's binding lists only Reviewer and Editor, so its outcome rests with
// the approval rules.
std::optional<WorkspaceRole> approvable_role(std::string_view text) {
    if (text == "reviewer") return WorkspaceRole::Reviewer;
    if (text == "viewer") return WorkspaceRole::Viewer;
    if (text == "editor") return WorkspaceRole::Editor;
    return std::nullopt;
}

}  // namespace

// For example, " Team A/1! " is trimmed to "Team A/1!", becomes "team-a-1-" and ends as
// "team-a-1".
std::string channel_slug(std::string_view label) {
    const std::string_view trimmed = platform::trim_white_space(label);
    std::string slug;
    for (std::size_t at = 0; at < trimmed.size();) {
        const platform::Utf8Char c = platform::decode_utf8(trimmed, at);
        if (is_ascii_alnum(c.code_point)) {
            slug +=
                static_cast<char>(c.code_point >= 'A' && c.code_point <= 'Z' ? c.code_point - 'A' + 'a' : c.code_point);
        } else {
            slug += '-';
        }
        // Steps over the whole character, so a two-byte é leaves one "-", not two. The loop relies
        // on the length being at least 1.
        at += c.length;
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos) return "workspace";
    // Some other character was found above, so the backward search finds one too. With "--ab-" the
    // positions are 2 and 3, which gives a length of 2.
    return slug.substr(first, slug.find_last_not_of('-') - first + 1);
}

// The same workspace id goes into the session and its binding, which the rules compare. A nonzero
// out_of_band_mode makes the payload mandatory, so change those two together.
PairingSession build_pairing_session(std::string_view workspace_id, std::string_view label) {
    return {
        .channel_id = fmt::format("pairing-channel-{}", channel_slug(label)),
        .workspace_id = std::string(workspace_id),
        .host_device_id = "device-host",
        .host_public_key = {0x48, 0x53, 0x54},
        .invitation_code = std::string(kInvitationCode),
        .out_of_band_payload = fmt::format("tavrins-pairing:{}", kInvitationCode),
        .workspace_binding = {.workspace_id = std::string(workspace_id),
                              .roles = {WorkspaceRole::Reviewer, WorkspaceRole::Editor},
                              .flags = 0,
                              .encrypted = true},
        .current_cursor = "pairing-cursor-b28",
        .issued_at_ms = kPairingIssuedAtMs,
        .expires_at_ms = kPairingExpiresAtMs,
        .schema_version = kPairingSchemaVersion,
        .out_of_band_mode = 2,
    };
}

std::expected<PairingInvitation, TeamworkError> begin_pairing(std::string_view workspace_id,
                                                              std::string_view display_name) {
    // The caller's name only shapes the channel id; the invitation below carries the fixed
    // candidate's name.
    PairingSession session = build_pairing_session(workspace_id, display_name);
    if (auto valid = validate_pairing_session(session, kPairingIssuedAtMs); !valid) {
        return std::unexpected(PairingCheck{std::move(valid.error())});
    }
    return PairingInvitation{std::move(session.channel_id),   std::move(session.invitation_code),
                             std::string(kCandidateDeviceId), std::string(kCandidateDisplayName),
                             session.expires_at_ms,           TrustStatus::Pending};
}

std::expected<PairedDevice, TeamworkError> approve_pairing(std::string_view workspace_id, std::string_view device_id,
                                                           std::string_view role) {
    if (device_id != kCandidateDeviceId) return std::unexpected(UnknownPairingDevice{std::string(device_id)});
    std::string role_text = ascii_lower(platform::trim_white_space(role));
    const std::optional<WorkspaceRole> granted = approvable_role(role_text);
    // The error carries the normalised text: " Owner " is reported as "owner".
    if (!granted) return std::unexpected(UnsupportedPairingRole{std::move(role_text)});

    PairingCandidate candidate{
        .device_id = std::string(device_id),
        .display_name = std::string(kCandidateDisplayName),
        .public_key = sample_key_a(),
        .key_proof = {.proof_digest = "blake3:b28-deterministic-pairing", .proof_signature = {0x50, 0x52, 0x4f, 0x46}},
    };
    // The approver must match the session's host_device_id and be an Owner, so this id has to
    // change along with the one in build_pairing_session. The label is the candidate's name, which
    // makes the session's channel id "pairing-channel-quenna-mac" whatever name begin_pairing was
    // given.
    PairingApproval approval{
        .pairing_request = {build_pairing_session(workspace_id, kCandidateDisplayName), std::move(candidate)},
        .approver_device_id = "device-host",
        .approver_role = WorkspaceRole::Owner,
        .audit_event_id = "audit-b28-pairing",
        .approved_at_ms = kPairingApprovedAtMs,
        .host_approved = true,
        .granted_role = *granted,
    };
    auto approved = check_pairing_approval(std::move(approval));
    if (!approved) return std::unexpected(PairingCheck{std::move(approved.error())});
    PairedDevice paired{
        .device = {},
        .device_id = approved->device.device_id,
        .display_name = approved->device.display_name,
        .channel_id = std::move(approved->channel.channel_id),
        .workspace_id = std::move(approved->channel.workspace_id),
        .trust_status = approved->device.trust_status,
    };
    // Moved only after its id, name and trust status have been copied out above.
    paired.device = std::move(approved->device);
    return paired;
}

// The workspace is ignored, so every id gets the same single row.
std::vector<PairingDeviceStatus> pairing_device_statuses(std::string_view) {
    return {{std::string(kCandidateDeviceId), std::string(kCandidateDisplayName), TrustStatus::Pending}};
}

}  // namespace tavrins::teamwork
