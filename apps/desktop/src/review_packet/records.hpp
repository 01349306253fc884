// The review-packet commands' interface records: list, get, apply,
// apply-selected, discard and transition share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "review_packet/file_diff_records.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

// A change group as sent to the interface. It mirrors the stored group, but the identifier is
// called group_id here and id there, so the two do not share a JSON key.
struct ReviewPacketChangeGroupDto {
    std::string group_id;
    std::string title;
    std::string summary;
    // Starts at 0, whereas the stored group starts at 1, so code that builds this record has to
    // copy the count across.
    std::uint32_t change_count = 0;
    std::vector<std::string> targets;
    // A re-imported paragraph as exported and as it came back, and the name of
    // its re-anchor check; absent for every other group (and in packets
    // stored before they were kept), so those are written as they always were.
    std::optional<std::string> old_text;
    // Separate from old_text in the type: either may be present without the other, and an absent
    // one leaves no key.
    std::optional<std::string> new_text;
    std::optional<std::string> reanchor_check;

    // Names are given in snake case and written in camelCase, so group_id becomes "groupId".
    // Renaming one here changes the interface's JSON.
    friend constexpr auto wire_description(wire::Tag<ReviewPacketChangeGroupDto>) {
        using T = ReviewPacketChangeGroupDto;
        return wire::record<T>("ReviewPacketChangeGroupDto", wire::field("group_id", &T::group_id),
                               wire::field("title", &T::title), wire::field("summary", &T::summary),
                               wire::field("change_count", &T::change_count), wire::field("targets", &T::targets),
                               wire::field("old_text", &T::old_text).defaulted().skip_if_absent(),
                               wire::field("new_text", &T::new_text).defaulted().skip_if_absent(),
                               wire::field("reanchor_check", &T::reanchor_check).defaulted().skip_if_absent());
    }
    bool operator==(const ReviewPacketChangeGroupDto&) const = default;
};

// One check of a packet. All four keys are required when read, including the detail, which the
// stored check may lack.
struct ReviewPacketCheckDto {
    std::string name;
    // Plain text that must be filled in, while the stored check's status is optional; whoever
    // builds this record has to choose a word for a check that has none.
    std::string status;
    std::string detail;
    bool requires_checkoff = false;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketCheckDto>) {
        using T = ReviewPacketCheckDto;
        return wire::record<T>("ReviewPacketCheckDto", wire::field("name", &T::name), wire::field("status", &T::status),
                               wire::field("detail", &T::detail),
                               wire::field("requires_checkoff", &T::requires_checkoff));
    }
    bool operator==(const ReviewPacketCheckDto&) const = default;
};

// A short form of a conflict: it carries how many choices there are, not the choices themselves.
// The stored conflicts are raw JSON values, so these fields must be drawn from them.
struct ReviewPacketConflictDto {
    std::string conflict_id;
    std::string class_label;
    std::string path;
    bool resolved = false;
    std::uint32_t choices_count = 0;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketConflictDto>) {
        using T = ReviewPacketConflictDto;
        return wire::record<T>("ReviewPacketConflictDto", wire::field("conflict_id", &T::conflict_id),
                               wire::field("class_label", &T::class_label), wire::field("path", &T::path),
                               wire::field("resolved", &T::resolved), wire::field("choices_count", &T::choices_count));
    }
    bool operator==(const ReviewPacketConflictDto&) const = default;
};

// The full view of one packet, used both as a list element and as the answer to a get. A field
// added here therefore enlarges every entry of a listing too.
struct ReviewPacketSummaryDto {
    std::string packet_id;
    std::string status;
    std::string source_kind;
    std::string workspace_id;
    // Not optional, although the stored payload may have no base checkpoint, so the code that
    // fills it must supply some text.
    std::string base_checkpoint_id;
    // Optional, so having no current checkpoint can be told apart from an empty identifier.
    std::optional<std::string> current_checkpoint_id;
    bool stale = false;
    // Reason and code are two separate optionals; the type does not tie them together, so code
    // that sets one must take care of the other.
    std::optional<std::string> apply_blocked_reason;
    std::optional<std::string> apply_blocked_code;
    // Repeats identifiers rather than groups, so a reader has to match them against group_id in
    // grouped_changes.
    std::vector<std::string> applied_group_ids;
    std::vector<ReviewPacketChangeGroupDto> grouped_changes;
    std::vector<ReviewPacketCheckDto> checks;
    std::vector<ReviewPacketConflictDto> conflicts;
    std::vector<ReviewPacketFileDiffDto> file_diffs;

    // None of the optional fields here has a skip rule, so their keys stay in the JSON even when
    // empty; the optional texts of a change group are left out instead.
    friend constexpr auto wire_description(wire::Tag<ReviewPacketSummaryDto>) {
        using T = ReviewPacketSummaryDto;
        return wire::record<T>(
            "ReviewPacketSummaryDto", wire::field("packet_id", &T::packet_id), wire::field("status", &T::status),
            wire::field("source_kind", &T::source_kind), wire::field("workspace_id", &T::workspace_id),
            wire::field("base_checkpoint_id", &T::base_checkpoint_id),
            wire::field("current_checkpoint_id", &T::current_checkpoint_id), wire::field("stale", &T::stale),
            wire::field("apply_blocked_reason", &T::apply_blocked_reason),
            wire::field("apply_blocked_code", &T::apply_blocked_code),
            wire::field("applied_group_ids", &T::applied_group_ids),
            wire::field("grouped_changes", &T::grouped_changes), wire::field("checks", &T::checks),
            wire::field("conflicts", &T::conflicts), wire::field("file_diffs", &T::file_diffs));
    }
    bool operator==(const ReviewPacketSummaryDto&) const = default;
};

// The smallest request, for commands that need nothing but a packet's identifier.
struct PacketReq {
    std::string packet_id;

    friend constexpr auto wire_description(wire::Tag<PacketReq>) {
        return wire::record<PacketReq>("PacketReq", wire::field("packet_id", &PacketReq::packet_id));
    }
};

// Two independent optional filters for a listing; either can be given without the other.
struct ReviewPacketListReq {
    std::optional<std::string> unit_of_work;  // a workspace id
    std::optional<std::string> status;        // a stored status text, compared as it is

    // The key for the workspace is "unitOfWork", although the value is a workspace id, so callers
    // must not send "workspaceId".
    friend constexpr auto wire_description(wire::Tag<ReviewPacketListReq>) {
        using T = ReviewPacketListReq;
        return wire::record<T>("ReviewPacketListReq", wire::field("unit_of_work", &T::unit_of_work),
                               wire::field("status", &T::status));
    }
};

// Names a packet and the groups chosen from it.
struct ReviewPacketApplyReq {
    std::string packet_id;
    // Has no default, so a request without this key is not readable; an empty selection must be
    // sent as an empty list. The record itself does not reject repeated or unknown identifiers.
    std::vector<std::string> group_ids;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketApplyReq>) {
        using T = ReviewPacketApplyReq;
        return wire::record<T>("ReviewPacketApplyReq", wire::field("packet_id", &T::packet_id),
                               wire::field("group_ids", &T::group_ids));
    }
};

// Asks for a change of a packet's status.
struct ReviewPacketTransitionReq {
    std::string packet_id;
    // Any text passes the codec, so the command that receives it has to check the word.
    std::string action;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketTransitionReq>) {
        using T = ReviewPacketTransitionReq;
        return wire::record<T>("ReviewPacketTransitionReq", wire::field("packet_id", &T::packet_id),
                               wire::field("action", &T::action));
    }
};

// The answer to a listing. An empty list is a valid answer and is sent as such, not left out.
struct ReviewPacketListResp {
    std::vector<ReviewPacketSummaryDto> packets;
    // Starts as Success in each response here, so a handler that means another state must set it
    // explicitly.
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketListResp>) {
        using T = ReviewPacketListResp;
        return wire::record<T>("ReviewPacketListResp", wire::field("packets", &T::packets),
                               wire::field("ui_state", &T::ui_state));
    }
};

// The answer to a request for one packet.
struct ReviewPacketGetResp {
    // Absent when there is no packet to show; the key is still written, so the interface finds it
    // in either case.
    std::optional<ReviewPacketSummaryDto> packet;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketGetResp>) {
        using T = ReviewPacketGetResp;
        return wire::record<T>("ReviewPacketGetResp", wire::field("packet", &T::packet),
                               wire::field("ui_state", &T::ui_state));
    }
};

// Returns the applied groups but not the refreshed packet; its other fields, such as stale, are
// found only in the summary.
struct ReviewPacketApplyResp {
    std::string packet_id;
    std::vector<std::string> applied_group_ids;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketApplyResp>) {
        using T = ReviewPacketApplyResp;
        return wire::record<T>("ReviewPacketApplyResp", wire::field("packet_id", &T::packet_id),
                               wire::field("applied_group_ids", &T::applied_group_ids),
                               wire::field("ui_state", &T::ui_state));
    }
};

// Carries the status as text beside ui_state: the first is about the packet, the second about how
// the interface should present the answer.
struct ReviewPacketTransitionResp {
    std::string packet_id;
    std::string status;
    wire::UiStateDto ui_state = wire::UiStateDto::Success;

    friend constexpr auto wire_description(wire::Tag<ReviewPacketTransitionResp>) {
        using T = ReviewPacketTransitionResp;
        return wire::record<T>("ReviewPacketTransitionResp", wire::field("packet_id", &T::packet_id),
                               wire::field("status", &T::status), wire::field("ui_state", &T::ui_state));
    }
};

}  // namespace tavrins::app::review_packet
