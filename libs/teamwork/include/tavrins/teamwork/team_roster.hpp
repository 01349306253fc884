// The records a team is made of: the workspace binding a team object travels
// under, a workspace's team channel and one teammate device. Handoffs,
// pairing and presence share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavrins/contracts/workspace_role.hpp"

namespace tavrins::teamwork {

using Bytes = std::vector<std::uint8_t>;

using contracts::WorkspaceRole;

// One byte each where a code is stored.
enum class TrustStatus : std::uint8_t { Pending = 0, Trusted = 1, Revoked = 2 };
enum class PresenceStatus : std::uint8_t { offline = 0, online = 1, away = 2, waiting_for_packet = 3 };

// "Pending", "Trusted", and "Revoked" for every other code.
[[nodiscard]] std::string_view trust_status_word(TrustStatus status);
// "offline", "online", "away", "waiting_for_packet".
[[nodiscard]] std::string_view presence_status_name(PresenceStatus status);

struct WorkspaceBinding {
    std::string workspace_id;
    std::vector<WorkspaceRole> roles;  // the roles admitted under this binding
    std::uint8_t flags = 0;            // carried and copied, never read; zero in every sample
    bool encrypted = false;

    bool operator==(const WorkspaceBinding&) const = default;
};

struct ChannelKeyMaterial {
    std::vector<Bytes> public_keys;  // members that may receive shared review material
    std::string cipher;
    std::string signature;

    bool operator==(const ChannelKeyMaterial&) const = default;
};

struct ShareStoreReady {
    bool operator==(const ShareStoreReady&) const = default;
};
struct ShareStoreDelayed {
    std::uint32_t queued_items = 0;
    std::uint32_t retry_after_s = 0;
    bool operator==(const ShareStoreDelayed&) const = default;
};
struct ShareStoreUnavailable {
    bool operator==(const ShareStoreUnavailable&) const = default;
};
using ShareStoreStatus = std::variant<ShareStoreReady, ShareStoreDelayed, ShareStoreUnavailable>;

// The channel that connects the devices working on one workspace.
struct TeamRoster {
    std::string channel_id;
    std::string workspace_id;
    std::vector<std::string> member_device_ids;
    WorkspaceBinding workspace_binding;
    ChannelKeyMaterial key_material;
    std::string current_cursor;  // empty when the team view's position is unknown
    ShareStoreStatus share_store_status;
    bool advisory_only = true;  // carried, never read

    bool operator==(const TeamRoster&) const = default;
};

// Where a device says it came from; carried, never read.
struct DeviceOrigin {
    std::optional<std::string> host;
    std::string label;
    bool operator==(const DeviceOrigin&) const = default;
};

// A device withdrawn from the team: one that carries this is never a trusted member.
struct DeviceRevocation {
    std::string revoked_by;
    std::string reason;
    std::optional<std::string> note;
    std::int64_t revoked_at_ms = 0;
    bool operator==(const DeviceRevocation&) const = default;
};

struct TeamDevice {
    std::string device_id;
    std::string display_name;
    std::optional<DeviceOrigin> origin;
    Bytes public_key;
    std::vector<std::string> workspace_ids;
    std::optional<DeviceRevocation> revocation;
    std::optional<std::int64_t> last_seen_at_ms;  // on the sample clock; empty when never seen
    TrustStatus trust_status = TrustStatus::Pending;
    WorkspaceRole role = WorkspaceRole::Viewer;
    PresenceStatus presence_status = PresenceStatus::offline;

    bool operator==(const TeamDevice&) const = default;
};

}  // namespace tavrins::teamwork
