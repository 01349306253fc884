// The teamwork commands' interface records: one request and one result per
// command and the four rows the results list. Every result writes each key,
// a missing value as null, with "uiState" last; the three optional request
// texts may be absent or null, but an array form still needs their place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::teamwork {

struct HandoffInboxListReq {
    std::string workspace_id;

    // A friend defined inside the class is found only by argument-dependent lookup, here through
    // the type named in the tag. Every record in this header describes itself this way, so a new
    // one needs its own tag type.
    friend constexpr auto wire_description(wire::Tag<HandoffInboxListReq>) {
        using T = HandoffInboxListReq;
        // The members are named by pointer, so renaming one without changing this line fails to
        // compile. A newly added member, by contrast, compiles without being listed here and then
        // has no wire field.
        return wire::record<T>("HandoffInboxListReq", wire::field("workspace_id", &T::workspace_id));
    }
    // The defaulted comparison goes member by member in declaration order and picks up new members
    // without an edit. Text is compared exactly, so "A" and "a" differ.
    bool operator==(const HandoffInboxListReq&) const = default;
};

struct HandoffInboxItemDto {
    std::string bundle_id;
    std::string source_device_id;
    // An item without a review packet leaves this unset, which is written as null. An empty string
    // would be a present value and would compare unequal to null.
    std::optional<std::string> review_packet_id;
    // Plain text rather than an enumeration: the record itself accepts any string, so the code
    // that fills it decides the set of values.
    std::string status;

    friend constexpr auto wire_description(wire::Tag<HandoffInboxItemDto>) {
        using T = HandoffInboxItemDto;
        return wire::record<T>("HandoffInboxItemDto", wire::field("bundle_id", &T::bundle_id),
                               wire::field("source_device_id", &T::source_device_id),
                               wire::field("review_packet_id", &T::review_packet_id),
                               wire::field("status", &T::status));
    }
    bool operator==(const HandoffInboxItemDto&) const = default;
};

struct HandoffInboxListResp {
    std::vector<HandoffInboxItemDto> items;
    // Starts as Success, so a result built from its data members alone reports success. Code that
    // wants another state has to set it. The other results here start the same way.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HandoffInboxListResp>) {
        using T = HandoffInboxListResp;
        // Items are records with their own description, so a change to the item's fields changes
        // this result too. An empty inbox is an empty list, not a missing one.
        return wire::record<T>("HandoffInboxListResp", wire::field("items", &T::items),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const HandoffInboxListResp&) const = default;
};

struct HandoffOpenReq {
    std::string bundle_id;

    friend constexpr auto wire_description(wire::Tag<HandoffOpenReq>) {
        using T = HandoffOpenReq;
        return wire::record<T>("HandoffOpenReq", wire::field("bundle_id", &T::bundle_id));
    }
    bool operator==(const HandoffOpenReq&) const = default;
};

struct HandoffOpenResp {
    std::string bundle_id;
    std::string workspace_id;
    std::string source_device_id;
    // Holds any number of ids, where an inbox item has room for at most one. A bundle without
    // packets gives an empty list.
    std::vector<std::string> review_packet_ids;
    // Has a fixed width of 32 bits on every platform. A container's size is usually wider, so
    // filling this from one narrows the value and needs an explicit cast inside braces.
    std::uint32_t checkpoint_count = 0;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HandoffOpenResp>) {
        using T = HandoffOpenResp;
        // The state is listed last here as in the other results. Put a new field before it, in the
        // same place as its member, to keep the declaration and the wire order alike.
        return wire::record<T>(
            "HandoffOpenResp", wire::field("bundle_id", &T::bundle_id), wire::field("workspace_id", &T::workspace_id),
            wire::field("source_device_id", &T::source_device_id),
            wire::field("review_packet_ids", &T::review_packet_ids),
            wire::field("checkpoint_count", &T::checkpoint_count), wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const HandoffOpenResp&) const = default;
};

struct HandoffAcceptReq {
    std::string bundle_id;
    // Absent and null both leave this unset, while an empty string arrives as a present value. In
    // the array form two places are needed: ["b1", null] names a bundle without a packet, and
    // ["b1"] is too short.
    std::optional<std::string> packet_id;

    friend constexpr auto wire_description(wire::Tag<HandoffAcceptReq>) {
        using T = HandoffAcceptReq;
        return wire::record<T>("HandoffAcceptReq", wire::field("bundle_id", &T::bundle_id),
                               wire::field("packet_id", &T::packet_id));
    }
    bool operator==(const HandoffAcceptReq&) const = default;
};

struct HandoffAcceptResp {
    std::string bundle_id;
    // The name differs from the request's packet_id, so the two cannot be matched by key. When
    // unset the key is still written, as null, and a reader can rely on finding it.
    std::optional<std::string> staged_review_packet_id;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HandoffAcceptResp>) {
        using T = HandoffAcceptResp;
        return wire::record<T>("HandoffAcceptResp", wire::field("bundle_id", &T::bundle_id),
                               wire::field("staged_review_packet_id", &T::staged_review_packet_id),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const HandoffAcceptResp&) const = default;
};

struct HandoffRejectReq {
    std::string bundle_id;
    // Free text that may be left out. The rejection result has no field for it, so the caller does
    // not get it back in the answer.
    std::optional<std::string> reason;

    friend constexpr auto wire_description(wire::Tag<HandoffRejectReq>) {
        using T = HandoffRejectReq;
        return wire::record<T>("HandoffRejectReq", wire::field("bundle_id", &T::bundle_id),
                               wire::field("reason", &T::reason));
    }
    bool operator==(const HandoffRejectReq&) const = default;
};

// Carries only the bundle id and the state. Unlike the accept result it has no packet id, so a
// reader handling both must not expect that key here.
struct HandoffRejectResp {
    std::string bundle_id;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HandoffRejectResp>) {
        using T = HandoffRejectResp;
        return wire::record<T>("HandoffRejectResp", wire::field("bundle_id", &T::bundle_id),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const HandoffRejectResp&) const = default;
};

struct HandoffSendForReviewReq {
    std::string workspace_id;
    std::string packet_id;
    // The third place in the array form, needed even without a target: ["w1", "p1", null]. In the
    // object form the key can simply be left out.
    std::optional<std::string> target_device_id;

    friend constexpr auto wire_description(wire::Tag<HandoffSendForReviewReq>) {
        using T = HandoffSendForReviewReq;
        return wire::record<T>("HandoffSendForReviewReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("packet_id", &T::packet_id),
                               wire::field("target_device_id", &T::target_device_id));
    }
    bool operator==(const HandoffSendForReviewReq&) const = default;
};

struct HandoffSendForReviewResp {
    // Optional here although the other handoff results always carry a bundle id. A result can
    // therefore name the packet it was asked about while reporting null for the bundle.
    std::optional<std::string> bundle_id;
    // Not optional, unlike the bundle id before it: left unfilled it is written as an empty
    // string, not as null.
    std::string packet_id;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<HandoffSendForReviewResp>) {
        using T = HandoffSendForReviewResp;
        return wire::record<T>("HandoffSendForReviewResp", wire::field("bundle_id", &T::bundle_id),
                               wire::field("packet_id", &T::packet_id), wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const HandoffSendForReviewResp&) const = default;
};

struct PairingBeginReq {
    std::string workspace_id;
    std::string display_name;

    friend constexpr auto wire_description(wire::Tag<PairingBeginReq>) {
        using T = PairingBeginReq;
        // The order given here is also the order of the array form, so ["w1", "Laptop"] is a
        // workspace id followed by a display name. Both are strings, and swapped values would
        // still decode.
        return wire::record<T>("PairingBeginReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("display_name", &T::display_name));
    }
    bool operator==(const PairingBeginReq&) const = default;
};

struct PairingBeginResp {
    std::string channel_id;
    std::string invitation_code;
    // Carried as text, with no format enforced by the type. Comparing two of these with the
    // defaulted equality compares characters, not points in time.
    std::string expires_at;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<PairingBeginResp>) {
        using T = PairingBeginResp;
        return wire::record<T>("PairingBeginResp", wire::field("channel_id", &T::channel_id),
                               wire::field("invitation_code", &T::invitation_code),
                               wire::field("expires_at", &T::expires_at), wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const PairingBeginResp&) const = default;
};

struct PairingApproveReq {
    std::string workspace_id;
    std::string device_id;
    // Any string decodes into this field. Limiting it to known roles is a matter for the command
    // that receives the request, not for this record.
    std::string approved_role;

    friend constexpr auto wire_description(wire::Tag<PairingApproveReq>) {
        using T = PairingApproveReq;
        // All three fields are required strings. In the array form they are told apart by position
        // alone, so reordering them here would change what existing array callers mean.
        return wire::record<T>("PairingApproveReq", wire::field("workspace_id", &T::workspace_id),
                               wire::field("device_id", &T::device_id),
                               wire::field("approved_role", &T::approved_role));
    }
    bool operator==(const PairingApproveReq&) const = default;
};

struct PairingApproveResp {
    std::string device_id;
    // Uses the same key as the device rows of the pairing status, so a reader can treat both
    // alike. The two are separate members, and a change of wording in one does not reach the
    // other.
    std::string trust_status;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<PairingApproveResp>) {
        using T = PairingApproveResp;
        return wire::record<T>("PairingApproveResp", wire::field("device_id", &T::device_id),
                               wire::field("trust_status", &T::trust_status), wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const PairingApproveResp&) const = default;
};

struct PairingStatusReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<PairingStatusReq>) {
        using T = PairingStatusReq;
        return wire::record<T>("PairingStatusReq", wire::field("workspace_id", &T::workspace_id));
    }
    bool operator==(const PairingStatusReq&) const = default;
};

// One row of the pairing status. All three texts are required, so a missing display name can only
// be shown as an empty string.
struct PairingDeviceStatusDto {
    std::string device_id;
    std::string display_name;
    std::string trust_status;

    friend constexpr auto wire_description(wire::Tag<PairingDeviceStatusDto>) {
        using T = PairingDeviceStatusDto;
        return wire::record<T>("PairingDeviceStatusDto", wire::field("device_id", &T::device_id),
                               wire::field("display_name", &T::display_name),
                               wire::field("trust_status", &T::trust_status));
    }
    bool operator==(const PairingDeviceStatusDto&) const = default;
};

// A workspace without devices is an empty list with state Success unless the command sets another
// state.
struct PairingStatusResp {
    std::vector<PairingDeviceStatusDto> devices;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<PairingStatusResp>) {
        using T = PairingStatusResp;
        return wire::record<T>("PairingStatusResp", wire::field("devices", &T::devices),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const PairingStatusResp&) const = default;
};

struct PresenceListReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<PresenceListReq>) {
        using T = PresenceListReq;
        return wire::record<T>("PresenceListReq", wire::field("workspace_id", &T::workspace_id));
    }
    bool operator==(const PresenceListReq&) const = default;
};

// One row of the presence list. Apart from the packet id the members are plain strings, so the
// times, leases and store states arrive as finished text and not as values a reader could compute
// with.
struct PresenceDeviceDto {
    std::string device_id;
    std::string display_name;
    std::string status;
    std::string last_seen_label;
    std::string advisory_lease_label;
    // The list result has a member of the same name. Nothing in these records ties the two
    // together, so code that fills them has to keep them consistent itself.
    std::string share_store_status_label;
    // The only member of this row that can be null, for a device with no waiting packet.
    std::optional<std::string> waiting_packet_id;

    friend constexpr auto wire_description(wire::Tag<PresenceDeviceDto>) {
        using T = PresenceDeviceDto;
        return wire::record<T>("PresenceDeviceDto", wire::field("device_id", &T::device_id),
                               wire::field("display_name", &T::display_name), wire::field("status", &T::status),
                               wire::field("last_seen_label", &T::last_seen_label),
                               wire::field("advisory_lease_label", &T::advisory_lease_label),
                               wire::field("share_store_status_label", &T::share_store_status_label),
                               wire::field("waiting_packet_id", &T::waiting_packet_id));
    }
    bool operator==(const PresenceDeviceDto&) const = default;
};

struct PresenceListResp {
    std::vector<PresenceDeviceDto> devices;
    std::string view_freshness_label;
    // Stands beside the device rows, so it is available even when the list of devices is empty.
    std::string share_store_status_label;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<PresenceListResp>) {
        using T = PresenceListResp;
        // The two labels belong to the whole list and are written once, after the rows and before
        // the state.
        return wire::record<T>("PresenceListResp", wire::field("devices", &T::devices),
                               wire::field("view_freshness_label", &T::view_freshness_label),
                               wire::field("share_store_status_label", &T::share_store_status_label),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const PresenceListResp&) const = default;
};

struct ActivityListReq {
    std::string workspace_id;

    friend constexpr auto wire_description(wire::Tag<ActivityListReq>) {
        using T = ActivityListReq;
        return wire::record<T>("ActivityListReq", wire::field("workspace_id", &T::workspace_id));
    }
    bool operator==(const ActivityListReq&) const = default;
};

struct ActivityItemDto {
    std::string audit_event_id;
    std::string summary;
    // An event that concerns no packet leaves this unset and still writes the key as null.
    std::optional<std::string> packet_id;

    friend constexpr auto wire_description(wire::Tag<ActivityItemDto>) {
        using T = ActivityItemDto;
        return wire::record<T>("ActivityItemDto", wire::field("audit_event_id", &T::audit_event_id),
                               wire::field("summary", &T::summary), wire::field("packet_id", &T::packet_id));
    }
    bool operator==(const ActivityItemDto&) const = default;
};

struct ActivityListResp {
    // Equality of vectors depends on order, so two results with the same events in a different
    // order are not equal.
    std::vector<ActivityItemDto> items;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ActivityListResp>) {
        using T = ActivityListResp;
        return wire::record<T>("ActivityListResp", wire::field("items", &T::items),
                               wire::field("ui_state", &T::ui_state));
    }
    bool operator==(const ActivityListResp&) const = default;
};

}  // namespace tavrins::app::teamwork
