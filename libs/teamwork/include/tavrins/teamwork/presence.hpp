// Who else works on a workspace: the sample team's channel and devices, the
// rule that says whether a device is a trusted member, and the advisory
// presence and activity projections over them. Presence grants nothing:
// applying and syncing stay with the review-packet and pairing paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/teamwork/team_roster.hpp"

namespace tavrins::teamwork {

// Presence reads the time from this fixed sample clock, never the system's.
inline constexpr std::int64_t kSampleClockMs = 3'600'000;

// The three fixed device keys of the sample team; key A is also the key the
// pairing candidate presents.
[[nodiscard]] Bytes sample_key_a();
[[nodiscard]] Bytes sample_key_b();
[[nodiscard]] Bytes sample_key_c();

struct PresenceRow {
    std::string device_id;
    std::string display_name;
    std::string last_seen_label;
    std::string availability_label;
    std::string share_store_status_label;
    std::optional<std::string> waiting_packet_id;
    PresenceStatus presence_status = PresenceStatus::offline;
};

struct TeamPresence {
    std::string view_freshness_label;
    std::string share_store_status_label;
    std::vector<PresenceRow> devices;
};

struct TeamActivityItem {
    std::string audit_event_id;
    std::string summary;
    std::optional<std::string> packet_id;
    bool operator==(const TeamActivityItem&) const = default;
};

[[nodiscard]] TeamRoster sample_team_roster(std::string_view workspace_id);
// Quenna Mac, Dobrin Windows and the revoked old laptop, in roster order.
[[nodiscard]] std::vector<TeamDevice> sample_team_devices(std::string_view workspace_id);

// A listed member whose key is among the channel's keys, Trusted and not
// revoked, taking part in the channel's workspace (which is also the
// binding's), with a role the binding admits.
[[nodiscard]] bool is_trusted_channel_member(const TeamRoster& roster, const TeamDevice& device);

// "not seen yet", "current" (up to a minute ago, or after the sample
// clock), else "last seen {}m ago" in whole minutes.
[[nodiscard]] std::string last_seen_label(std::optional<std::int64_t> last_seen_at_ms);
[[nodiscard]] std::string availability_label(const TeamRoster& roster, const TeamDevice& device);

// The presence of these devices on this channel.
[[nodiscard]] TeamPresence presence_of(const TeamRoster& roster, const std::vector<TeamDevice>& devices);
// The presence of the sample team for the workspace.
[[nodiscard]] TeamPresence presence_snapshot(std::string_view workspace_id);
[[nodiscard]] std::vector<TeamActivityItem> team_activity(std::string_view workspace_id);

}  // namespace tavrins::teamwork
