/*
 * Judges a manifest in layers, stopping at the first failure. The field rules yield a bare
 * violation, the general check wraps it in ManifestInvalid, and the review check adds the demand
 * for a packet. Nothing is changed or remembered, so the result depends on the manifest alone.
 */
#include "tavrins/teamwork/handoff_manifest.hpp"

#include "tavrins/platform/text.hpp"

namespace tavrins::teamwork {

std::expected<void, HandoffManifestViolation> validate_handoff_manifest(const HandoffManifest& manifest) {
    if (manifest.schema_version != kHandoffSchemaVersion) {
        return std::unexpected(SchemaVersionMismatch{kHandoffSchemaVersion, manifest.schema_version});
    }
    if (manifest.workspace_binding.workspace_id != manifest.workspace_id) {
        return std::unexpected(
            WorkspaceBindingMismatch{manifest.workspace_id, manifest.workspace_binding.workspace_id});
    }
    if (!manifest.workspace_binding.encrypted) return std::unexpected(NotEncrypted{});
    // Event refs alone satisfy this rule: a manifest with one event and no packet gets past here
    // and fails only in the review check, as MissingReviewPacket.
    if (manifest.review_packet_ids.empty() && manifest.event_refs.empty()) return std::unexpected(NoReviewContent{});
    for (const auto& ref : manifest.event_refs) {
        if (ref.size == 0 || platform::is_blank(ref.digest)) return std::unexpected(EventRefIncomplete{ref.event_id});
    }
    // An empty checkpoint list passes, and checkpoints do not count as review content above.
    for (const auto& ref : manifest.checkpoint_refs) {
        if (platform::is_blank(ref.digest) || ref.size == 0) {
            return std::unexpected(CheckpointRefIncomplete{ref.checkpoint_id});
        }
    }
    return {};
}

std::expected<void, HandoffCheckError> check_handoff_manifest(const HandoffManifest& manifest) {
    if (auto valid = validate_handoff_manifest(manifest); !valid) {
        return std::unexpected(ManifestInvalid{std::move(valid.error())});
    }
    return {};
}

std::expected<void, HandoffCheckError> check_handoff_manifest_for_review(const HandoffManifest& manifest) {
    if (auto checked = check_handoff_manifest(manifest); !checked) return checked;
    if (manifest.review_packet_ids.empty()) return std::unexpected(MissingReviewPacket{});
    return {};
}

}  // namespace tavrins::teamwork
