/*
 * Pins the exact labels and the trust decision that the presence code derives from a roster and
 * its devices. The tests start from the fixed sample team, change one part of a copy and compare
 * the result with literal text, so a change to the sample data or the wording shows up here. The
 * smaller rules (last-seen text, channel membership, availability) are checked on their own first,
 * then through presence_snapshot and presence_of, which combine them into rows. The activity list
 * is checked last.
 */
#include "tavrins/teamwork/presence.hpp"

#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tavrins::teamwork {
namespace {

// Ages are whole minutes, rounded down, measured from kSampleClockMs. An age of exactly 60'000 ms
// still reads "current"; 60'001 gives 1m, 119'999 is still 1m and 120'000 gives 2m. Times ahead of
// the clock also read "current".
TEST(LastSeenLabel, Boundaries) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::pair<std::optional<std::int64_t>, std::string>> cases{
        {std::nullopt, "not seen yet"},
        {kSampleClockMs, "current"},
        {kSampleClockMs - 60'000, "current"},
        {kSampleClockMs - 60'001, "last seen 1m ago"},
        {kSampleClockMs - 119'999, "last seen 1m ago"},
        {kSampleClockMs - 120'000, "last seen 2m ago"},
        {2'700'000, "last seen 15m ago"},
        {kSampleClockMs + 1, "current"},
        {kMax, "current"},
        // The difference saturates instead of wrapping round to a negative value.
        {kMin, fmt::format("last seen {}m ago", kMax / 60'000)},
    };
    // The failure message prints 0 for the case without a time, since an empty optional has no
    // value to show.
    for (const auto& [seen, label] : cases) EXPECT_EQ(last_seen_label(seen), label) << seen.value_or(0);
}

// Quenna Mac of the sample team, a trusted member, changed by each case.
struct MemberCase {
    std::string name;
    // Receives both objects by reference, so a case can break the roster side or the device side
    // of a condition.
    std::function<void(TeamRoster&, TeamDevice&)> change;
    bool trusted;
};

// Each refused case departs from an accepted member, so a condition dropped from the check makes
// its own named case fail. The "WS" case also shows that workspace ids are compared with case.
TEST(TrustedChannelMember, EveryConditionMustHold) {
    const std::vector<MemberCase> cases{
        {"sample member", [](TeamRoster&, TeamDevice&) {}, true},
        {"not listed", [](TeamRoster& r, TeamDevice&) { r.member_device_ids.erase(r.member_device_ids.begin()); },
         false},
        {"key outside the channel", [](TeamRoster&, TeamDevice& d) { d.public_key = sample_key_c(); }, false},
        {"key one byte shorter", [](TeamRoster&, TeamDevice& d) { d.public_key.pop_back(); }, false},
        {"pending", [](TeamRoster&, TeamDevice& d) { d.trust_status = TrustStatus::Pending; }, false},
        {"revoked with its key listed",
         [](TeamRoster& r, TeamDevice& d) {
             d.trust_status = TrustStatus::Revoked;
             // With the key in the channel's list, a missing key cannot be the cause of the
             // refusal; the revoked status has to be.
             r.key_material.public_keys.push_back(d.public_key);
         },
         false},
        {"carries a revocation", [](TeamRoster&, TeamDevice& d) { d.revocation = DeviceRevocation{}; }, false},
        {"another workspace", [](TeamRoster&, TeamDevice& d) { d.workspace_ids = {"ws-other"}; }, false},
        {"binding of another workspace", [](TeamRoster& r, TeamDevice&) { r.workspace_binding.workspace_id = "WS"; },
         false},
        {"role outside the binding", [](TeamRoster&, TeamDevice& d) { d.role = WorkspaceRole::Viewer; }, false},
        {"origin is not looked at", [](TeamRoster&, TeamDevice& d) { d.origin = DeviceOrigin{}; }, true},
    };
    for (const auto& c : cases) {
        // Roster and device are built anew for each case, so one case's change cannot leak into
        // the next.
        TeamRoster roster = sample_team_roster("ws");
        TeamDevice device = sample_team_devices("ws").front();
        c.change(roster, device);
        EXPECT_EQ(is_trusted_channel_member(roster, device), c.trusted) << c.name;
    }
}

TEST(AvailabilityLabel, ByPresenceForMembersAdvisoryOtherwise) {
    const TeamRoster roster = sample_team_roster("ws");
    const std::vector<std::pair<PresenceStatus, std::string>> cases{
        {PresenceStatus::online, "Available for review"},
        {PresenceStatus::away, "Available for review"},
        {PresenceStatus::offline, "Not currently available"},
        {PresenceStatus::waiting_for_packet, "Waiting on Review packet"},
    };
    for (const auto& [status, label] : cases) {
        TeamDevice member = sample_team_devices("ws")[1];
        member.presence_status = status;
        EXPECT_EQ(availability_label(roster, member), label);
        // Only the role changes while the status stays, so the advisory label must win over all
        // four statuses.
        member.role = WorkspaceRole::Owner;
        EXPECT_EQ(availability_label(roster, member), "Advisory only");
    }
}

TEST(Presence, TheSampleTeamIsTheSameForEveryWorkspace) {
    for (const char* workspace : {"workspace-f02", "nowhere"}) {
        const TeamPresence presence = presence_snapshot(workspace);
        EXPECT_EQ(presence.view_freshness_label, "View is current");
        EXPECT_EQ(presence.share_store_status_label, "Review sharing ready");
        // Stops the test here on a wrong count, because the indexing below would otherwise read
        // past the end.
        ASSERT_EQ(presence.devices.size(), 3U);
        const PresenceRow& quenna = presence.devices[0];
        EXPECT_EQ(quenna.device_id, "device-quenna-mac");
        EXPECT_EQ(quenna.last_seen_label, "current");
        EXPECT_EQ(quenna.availability_label, "Waiting on Review packet");
        EXPECT_EQ(quenna.waiting_packet_id, "packet-f02");
        EXPECT_EQ(presence.devices[1].availability_label, "Available for review");
        EXPECT_EQ(presence.devices[1].waiting_packet_id, std::nullopt);
        const PresenceRow& old = presence.devices[2];
        EXPECT_EQ(old.display_name, "Old laptop");
        EXPECT_EQ(old.last_seen_label, "last seen 15m ago");
        // This device is offline too, yet it does not read "Not currently available": membership
        // is decided before presence.
        EXPECT_EQ(old.availability_label, "Advisory only");
        EXPECT_EQ(old.presence_status, PresenceStatus::offline);
    }
}

TEST(Presence, LabelsFollowTheChannel) {
    TeamRoster roster = sample_team_roster("ws");
    // An empty cursor is what turns the freshness label to unknown.
    roster.current_cursor.clear();
    roster.share_store_status = ShareStoreDelayed{3, 30};
    auto devices = sample_team_devices("ws");
    // The second device has no waiting packet in the unchanged sample; setting this status alone
    // makes the packet id appear in its row.
    devices[1].presence_status = PresenceStatus::waiting_for_packet;
    const TeamPresence presence = presence_of(roster, devices);
    EXPECT_EQ(presence.view_freshness_label, "View freshness unknown");
    EXPECT_EQ(presence.share_store_status_label, "Review sharing delayed");
    // The channel's label is repeated in every row, so the rows must agree with the team-level
    // one.
    for (const auto& row : presence.devices) EXPECT_EQ(row.share_store_status_label, "Review sharing delayed");
    EXPECT_EQ(presence.devices[1].waiting_packet_id, "packet-f02");
    roster.share_store_status = ShareStoreUnavailable{};
    // With no devices the label still comes out, as it depends on the roster alone.
    EXPECT_EQ(presence_of(roster, {}).share_store_status_label, "Review sharing unavailable");
}

// Comparing whole vectors fixes the number of entries, their order and the optional packet id,
// which only the waiting entry carries.
TEST(Activity, ThreeEntriesInOrder) {
    EXPECT_EQ(team_activity("any"),
              (std::vector<TeamActivityItem>{
                  {"audit-b29-current", "Team view current at cursor-b29-current", std::nullopt},
                  {"audit-b29-waiting-packet", "Quenna Mac is waiting for packet-f02", "packet-f02"},
                  {"audit-b29-advisory-only", "Revoked device remains advisory only", std::nullopt},
              }));
}

}  // namespace
}  // namespace tavrins::teamwork
