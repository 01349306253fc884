// The stored payload of a review packet, `review_packets.payload_json`:
// compact JSON with camelCase keys in declared order, written by every
// stager and rewritten by apply to record `lastApply`.
//
// Reading is strict about what it knows and lenient about what it does not:
// unknown keys are skipped at every level, a repeated key, a missing
// required key, a wrong JSON type or a number out of range makes the whole
// payload unreadable.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review_packet/proposal_records.hpp"
#include "review_packet/stored_record.hpp"
#include "tavrins/wire/codec.hpp"

namespace tavrins::app::review_packet {

struct PersistedChangeGroup {
    using stored_record = void;
    std::string id;
    std::string title;
    std::string summary;
    std::uint32_t change_count = 1;
    std::vector<std::string> targets;  // paths, or labels such as "artifact:<id>"
    // A re-imported paragraph as exported and as it came back, and the name of
    // its re-anchor check; absent for every other group (and in packets
    // stored before they were kept), so those are written as they always were.
    std::optional<std::string> old_text;
    std::optional<std::string> new_text;
    std::optional<std::string> reanchor_check;

    friend constexpr auto wire_description(wire::Tag<PersistedChangeGroup>) {
        using T = PersistedChangeGroup;
        return wire::record<T>(
            "PersistedChangeGroup", wire::field("id", &T::id), wire::field("title", &T::title),
            wire::field("summary", &T::summary),
            wire::field("change_count", &T::change_count).defaulted(+[] { return std::uint32_t{1}; }),
            wire::field("targets", &T::targets), wire::field("old_text", &T::old_text).defaulted().skip_if_absent(),
            wire::field("new_text", &T::new_text).defaulted().skip_if_absent(),
            wire::field("reanchor_check", &T::reanchor_check).defaulted().skip_if_absent());
    }
    bool operator==(const PersistedChangeGroup&) const = default;
};

struct PersistedCheckResult {
    using stored_record = void;
    std::string name;
    std::optional<std::string> status;  // "passed", "failed", "needs_human_checkoff" as written
    std::string detail;

    friend constexpr auto wire_description(wire::Tag<PersistedCheckResult>) {
        using T = PersistedCheckResult;
        return wire::record<T>("PersistedCheckResult", wire::field("name", &T::name),
                               wire::field("status", &T::status).defaulted(),
                               wire::field("detail", &T::detail).defaulted());
    }
    bool operator==(const PersistedCheckResult&) const = default;
};

struct PersistedApplyRecord {
    using stored_record = void;
    std::string pre_checkpoint_id;
    std::optional<std::string> post_checkpoint_id;
    std::vector<std::string> applied_group_ids;  // every group applied so far

    friend constexpr auto wire_description(wire::Tag<PersistedApplyRecord>) {
        using T = PersistedApplyRecord;
        return wire::record<T>("PersistedApplyRecord", wire::field("pre_checkpoint_id", &T::pre_checkpoint_id),
                               wire::field("post_checkpoint_id", &T::post_checkpoint_id).skip_if_absent(),
                               wire::field("applied_group_ids", &T::applied_group_ids));
    }
    bool operator==(const PersistedApplyRecord&) const = default;
};

struct PersistedReviewPacketPayload {
    using stored_record = void;
    std::optional<std::string> base_checkpoint_id;
    PersistedProposal proposal;
    std::vector<PersistedChangeGroup> grouped_changes;
    std::vector<PersistedCheckResult> checks;
    std::vector<wire::Value> conflicts;  // conflict cards, read only by their own rules
    std::vector<wire::Value> approvals;  // one element per approval still required
    std::optional<PersistedApplyRecord> last_apply;

    friend constexpr auto wire_description(wire::Tag<PersistedReviewPacketPayload>) {
        using T = PersistedReviewPacketPayload;
        return wire::record<T>(
            "PersistedReviewPacketPayload", wire::field("base_checkpoint_id", &T::base_checkpoint_id).defaulted(),
            wire::field("proposal", &T::proposal), wire::field("grouped_changes", &T::grouped_changes),
            wire::field("checks", &T::checks).defaulted(), wire::field("conflicts", &T::conflicts).defaulted(),
            wire::field("approvals", &T::approvals).defaulted(), wire::field("last_apply", &T::last_apply).defaulted());
    }
    bool operator==(const PersistedReviewPacketPayload&) const = default;
};

// Compact JSON, keys in declared order, non-ASCII as UTF-8.
[[nodiscard]] std::string write_review_packet_payload(const PersistedReviewPacketPayload& payload);

// The reader's message on failure, with " at line L column C" where reading
// stood.
[[nodiscard]] std::expected<PersistedReviewPacketPayload, std::string> read_review_packet_payload(
    std::string_view text);

}  // namespace tavrins::app::review_packet
