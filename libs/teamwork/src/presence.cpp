/*
 * Turns a roster and its devices into the labels of a team presence view, and supplies the fixed
 * sample team that feeds it. presence_snapshot builds roster and devices for one workspace id and
 * hands both to presence_of, which labels each device after testing it against the roster. Ages
 * are measured from kSampleClockMs rather than a system clock, so equal input gives equal text. No
 * state is kept between calls.
 */
#include "tavrins/teamwork/presence.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include <fmt/format.h>

namespace tavrins::teamwork {

namespace {

// The packet the sample team waits for; presence names it for every waiting device.
constexpr std::string_view kWaitingPacketId = "packet-f02";

template <class List, class T>
bool contains(const List& list, const T& value) {
    return std::ranges::find(list, value) != list.end();
}

// Computes a - b, clamped to the int64 range. The subtraction can overflow upwards only when b is
// negative and downwards only when b is positive, so the sign of b picks the limit: 1 minus the
// smallest int64 gives the largest.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // The builtin returns true on overflow, so the negated test means the result is exact.
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string share_store_label(const ShareStoreStatus& status) {
    if (std::holds_alternative<ShareStoreReady>(status)) return "Review sharing ready";
    if (std::holds_alternative<ShareStoreDelayed>(status)) return "Review sharing delayed";
    // Any state other than ready or delayed ends here.
    return "Review sharing unavailable";
}

// Each sample belongs to exactly one workspace and carries no revocation record, so a revoked
// sample is marked by its trust status alone.
TeamDevice sample_device(std::string_view workspace_id, std::string id, std::string name, Bytes key,
                         std::int64_t last_seen, TrustStatus trust, WorkspaceRole role, PresenceStatus presence) {
    return {.device_id = std::move(id),
            .display_name = std::move(name),
            .origin = std::nullopt,
            .public_key = std::move(key),
            .workspace_ids = {std::string(workspace_id)},
            .revocation = std::nullopt,
            .last_seen_at_ms = last_seen,
            .trust_status = trust,
            .role = role,
            .presence_status = presence};
}

}  // namespace

// The sample roster lists keys a and b only, so a device holding key c fails the key lookup of the
// membership test.
Bytes sample_key_a() { return {0x51, 0x4d, 0x01}; }
Bytes sample_key_b() { return {0x44, 0x57, 0x02}; }
Bytes sample_key_c() { return {0x4f, 0x4c, 0x03}; }

// The same workspace id goes into the roster and its binding, as is_trusted_channel_member
// requires them to be equal. The revoked device stays among the member ids although its key is not
// listed.
TeamRoster sample_team_roster(std::string_view workspace_id) {
    return {
        .channel_id = "channel-b29-local",
        .workspace_id = std::string(workspace_id),
        .member_device_ids = {"device-quenna-mac", "device-dobrin-win", "device-revoked"},
        .workspace_binding = {.workspace_id = std::string(workspace_id),
                              .roles = {WorkspaceRole::Reviewer, WorkspaceRole::Editor},
                              .flags = 0,
                              .encrypted = true},
        .key_material = {.public_keys = {sample_key_a(), sample_key_b()},
                         .cipher = "xchacha20poly1305",
                         .signature = "ed25519"},
        .current_cursor = "cursor-b29-current",
        .share_store_status = ShareStoreReady{},
        .advisory_only = true,
    };
}

std::vector<TeamDevice> sample_team_devices(std::string_view workspace_id) {
    std::vector<TeamDevice> devices;
    devices.push_back(sample_device(workspace_id, "device-quenna-mac", "Quenna Mac", sample_key_a(), 3'570'000,
                                    TrustStatus::Trusted, WorkspaceRole::Reviewer, PresenceStatus::waiting_for_packet));
    devices.push_back(sample_device(workspace_id, "device-dobrin-win", "Dobrin Windows", sample_key_b(), 3'600'000,
                                    TrustStatus::Trusted, WorkspaceRole::Editor, PresenceStatus::online));
    devices.push_back(sample_device(workspace_id, "device-revoked", "Old laptop", sample_key_c(), 2'700'000,
                                    TrustStatus::Revoked, WorkspaceRole::Reviewer, PresenceStatus::offline));
    return devices;
}

// All conditions must hold. A listed id is not enough without a listed key, and Trusted status
// does not outweigh a revocation record. The roster must also agree with its own binding: if the
// two workspace ids differ, no device counts as a member, whatever its own fields say.
bool is_trusted_channel_member(const TeamRoster& roster, const TeamDevice& device) {
    return contains(roster.member_device_ids, device.device_id) &&
           contains(roster.key_material.public_keys, device.public_key) &&
           device.trust_status == TrustStatus::Trusted && !device.revocation &&
           contains(device.workspace_ids, roster.workspace_id) &&
           roster.workspace_binding.workspace_id == roster.workspace_id &&
           contains(roster.workspace_binding.roles, device.role);
}

// Minutes are cut, not rounded: an elapsed time of 119,999 ms gives "last seen 1m ago" and 900,000
// ms gives "last seen 15m ago". Exactly 60,000 ms still reads "current", and so does a time ahead
// of the clock, whose difference is negative.
std::string last_seen_label(std::optional<std::int64_t> last_seen_at_ms) {
    if (!last_seen_at_ms) return "not seen yet";
    // A plain subtraction would be undefined behaviour for an extreme stored time.
    const std::int64_t elapsed = saturating_difference(kSampleClockMs, *last_seen_at_ms);
    if (elapsed > 60'000) return fmt::format("last seen {}m ago", elapsed / 60'000);
    return "current";
}

std::string availability_label(const TeamRoster& roster, const TeamDevice& device) {
    // Membership is settled before presence, so a device that is online but not a trusted member
    // reads "Advisory only".
    if (!is_trusted_channel_member(roster, device)) return "Advisory only";
    switch (device.presence_status) {
        case PresenceStatus::online:
        case PresenceStatus::away:
            return "Available for review";
        case PresenceStatus::waiting_for_packet:
            return "Waiting on Review packet";
        case PresenceStatus::offline:
            break;
    }
    return "Not currently available";
}

// Devices keep their input order and none is dropped; one that fails the membership test still
// appears, with its advisory label. The share store label depends on the roster alone, so it is
// worked out once and copied to each device.
TeamPresence presence_of(const TeamRoster& roster, const std::vector<TeamDevice>& devices) {
    TeamPresence presence;
    presence.share_store_status_label = share_store_label(roster.share_store_status);
    for (const auto& device : devices) {
        // Looks at presence only, so a waiting device gets the packet id even when its
        // availability label is "Advisory only".
        const bool waiting = device.presence_status == PresenceStatus::waiting_for_packet;
        presence.devices.push_back({
            .device_id = device.device_id,
            .display_name = device.display_name,
            .last_seen_label = last_seen_label(device.last_seen_at_ms),
            .availability_label = availability_label(roster, device),
            .share_store_status_label = presence.share_store_status_label,
            .waiting_packet_id = waiting ? std::optional<std::string>(kWaitingPacketId) : std::nullopt,
            .presence_status = device.presence_status,
        });
    }
    presence.view_freshness_label = roster.current_cursor.empty() ? "View freshness unknown" : "View is current";
    return presence;
}

TeamPresence presence_snapshot(std::string_view workspace_id) {
    return presence_of(sample_team_roster(workspace_id), sample_team_devices(workspace_id));
}

// The roster is built just for its cursor, which makes the first text "Team view current at
// cursor-b29-current". The second item spells out the packet id instead of using kWaitingPacketId,
// so a change to that constant has to be repeated here.
std::vector<TeamActivityItem> team_activity(std::string_view workspace_id) {
    const TeamRoster roster = sample_team_roster(workspace_id);
    return {
        {"audit-b29-current", fmt::format("Team view current at {}", roster.current_cursor), std::nullopt},
        {"audit-b29-waiting-packet", "Quenna Mac is waiting for packet-f02", "packet-f02"},
        {"audit-b29-advisory-only", "Revoked device remains advisory only", std::nullopt},
    };
}

}  // namespace tavrins::teamwork
