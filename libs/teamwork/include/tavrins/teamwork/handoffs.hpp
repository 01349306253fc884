// The handoff inbox of the sample team. Every answer comes from one built-in
// manifest and two altered copies that exercise the manifest rules; nothing
// is kept, so opening, accepting and rejecting repeat with the same outcome.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/teamwork/error.hpp"
#include "tavrins/teamwork/handoff_manifest.hpp"

namespace tavrins::teamwork {

// The three bundle ids that name a handoff, matched byte for byte.
inline constexpr std::string_view kSampleBundleId = "handoff-f02";
inline constexpr std::string_view kMissingReviewBundleId = "handoff-f02-missing-review";
inline constexpr std::string_view kTamperedBundleId = "handoff-f02-tampered";

struct OpenedHandoff {
    std::string bundle_id;
    std::string workspace_id;
    std::string source_device_id;
    std::vector<std::string> review_packet_ids;
    HandoffManifest manifest;
    std::uint32_t checkpoint_count = 0;
};

struct AcceptedHandoff {
    std::string bundle_id;
    std::string workspace_id;
    std::string review_packet_id;  // the manifest's first
    HandoffManifest manifest;
};

struct RejectedHandoff {
    std::string bundle_id;
    std::string workspace_id;
};

struct HandoffInboxItem {
    std::string bundle_id;
    std::string workspace_id;
    std::string source_device_id;
    std::optional<std::string> review_packet_id;  // the manifest's first
    std::string status;                           // always "ready_for_review"
    bool operator==(const HandoffInboxItem&) const = default;
};

[[nodiscard]] HandoffManifest sample_handoff_manifest();

// The manifest the id names, checked for review: UnknownHandoff for any
// other id, HandoffCheck for a manifest that fails a rule.
[[nodiscard]] std::expected<OpenedHandoff, TeamworkError> open_handoff(std::string_view bundle_id);
[[nodiscard]] std::expected<AcceptedHandoff, TeamworkError> accept_handoff(std::string_view bundle_id);
[[nodiscard]] std::expected<RejectedHandoff, TeamworkError> reject_handoff(std::string_view bundle_id);

// The unaltered sample for its own workspace (case matters), else nothing;
// the inbox runs no check.
[[nodiscard]] std::vector<HandoffInboxItem> handoff_inbox(std::string_view workspace_id);

}  // namespace tavrins::teamwork
