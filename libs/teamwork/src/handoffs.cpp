/*
 * Answers each handoff request from a manifest built afresh. An id is first turned into a
 * manifest, open_handoff puts that through the review check, and accepting and rejecting both go
 * through open_handoff and hand its errors on unchanged. The inbox skips that path and reads the
 * sample directly.
 */
#include "tavrins/teamwork/handoffs.hpp"

#include <utility>

namespace tavrins::teamwork {

// Has to keep every manifest rule, since the plain sample id is opened through the same check as
// the altered copies: both workspace ids agree, and each ref has a digest and a size above zero.
HandoffManifest sample_handoff_manifest() {
    return {
        .bundle_id = std::string(kSampleBundleId),
        .schema_version = kHandoffSchemaVersion,
        .source_device_id = "device-owner",
        .target_device_id = "device-reviewer",
        .workspace_id = "workspace-f02",
        .revision = 1,
        .workspace_binding = {.workspace_id = "workspace-f02",
                              .roles = {WorkspaceRole::Reviewer, WorkspaceRole::Owner},
                              .flags = 0,
                              .encrypted = true},
        .review_packet_ids = {"packet-f02"},
        .checkpoint_refs = {{"checkpoint-f02", "sha256:sample-checkpoint-f02", 2}},
        .event_refs = {{"event-f02", "sha256:sample-event-f02", 128}},
        .audit_refs = {"audit-f02"},
    };
}

namespace {

std::expected<HandoffManifest, TeamworkError> manifest_named(std::string_view bundle_id) {
    HandoffManifest manifest = sample_handoff_manifest();
    if (bundle_id == kSampleBundleId) return manifest;
    if (bundle_id == kMissingReviewBundleId) {
        // The event ref stays, so the manifest still counts as having review content and the
        // failure is MissingReviewPacket, not NoReviewContent.
        manifest.review_packet_ids.clear();
    } else if (bundle_id == kTamperedBundleId) {
        // Needs at least one checkpoint ref in the sample. The size stays 2, so the blank digest
        // alone leads to CheckpointRefIncomplete for "checkpoint-f02".
        manifest.checkpoint_refs.front().digest.clear();
    } else {
        return std::unexpected(UnknownHandoff{std::string(bundle_id)});
    }
    manifest.bundle_id = std::string(bundle_id);
    return manifest;
}

}  // namespace

std::expected<OpenedHandoff, TeamworkError> open_handoff(std::string_view bundle_id) {
    auto manifest = manifest_named(bundle_id);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (auto checked = check_handoff_manifest_for_review(*manifest); !checked) {
        return std::unexpected(HandoffCheck{std::move(checked.error())});
    }
    OpenedHandoff opened{
        .bundle_id = manifest->bundle_id,
        .workspace_id = manifest->workspace_id,
        .source_device_id = manifest->source_device_id,
        .review_packet_ids = manifest->review_packet_ids,
        .manifest = {},
        .checkpoint_count = static_cast<std::uint32_t>(manifest->checkpoint_refs.size()),
    };
    // Moved last because the fields above are copied from the same manifest. Members are
    // initialised in declaration order, so a move inside the initializer would come before
    // checkpoint_count and leave it counting a moved-from vector.
    opened.manifest = std::move(*manifest);
    return opened;
}

std::expected<AcceptedHandoff, TeamworkError> accept_handoff(std::string_view bundle_id) {
    auto opened = open_handoff(bundle_id);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // A manifest that passed the review check carries at least one packet id.
    std::string first = opened->review_packet_ids.front();
    return AcceptedHandoff{std::move(opened->bundle_id), std::move(opened->workspace_id), std::move(first),
                           std::move(opened->manifest)};
}

// A bundle that cannot be opened cannot be rejected either: the tampered id returns its
// HandoffCheck error here too.
std::expected<RejectedHandoff, TeamworkError> reject_handoff(std::string_view bundle_id) {
    auto opened = open_handoff(bundle_id);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return RejectedHandoff{std::move(opened->bundle_id), std::move(opened->workspace_id)};
}

std::vector<HandoffInboxItem> handoff_inbox(std::string_view workspace_id) {
    HandoffManifest manifest = sample_handoff_manifest();
    if (manifest.workspace_id != workspace_id) return {};
    // Stays empty when the manifest has no packet, so the item would still be listed, just without
    // a packet id.
    std::optional<std::string> first;
    if (!manifest.review_packet_ids.empty()) first = manifest.review_packet_ids.front();
    return {{std::move(manifest.bundle_id), std::move(manifest.workspace_id), std::move(manifest.source_device_id),
             std::move(first), "ready_for_review"}};
}

}  // namespace tavrins::teamwork
