// A handoff bundle's manifest and the rules that decide whether it may be
// opened for review. The digests it carries are labels: the rules check
// only that one is there, never that it matches anything, so passing them
// says the manifest is well formed, not that its content was verified.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/teamwork/team_roster.hpp"

namespace tavrins::teamwork {

inline constexpr std::uint32_t kHandoffSchemaVersion = 1;

struct HandoffCheckpointRef {
    std::string checkpoint_id;
    std::string digest;  // algorithm name, colon, digest or label
    std::uint32_t size = 0;
    bool operator==(const HandoffCheckpointRef&) const = default;
};

struct HandoffEventRef {
    std::string event_id;
    std::string digest;
    std::uint64_t size = 0;
    bool operator==(const HandoffEventRef&) const = default;
};

struct HandoffManifest {
    std::string bundle_id;
    std::uint32_t schema_version = 0;
    std::string source_device_id;
    std::optional<std::string> target_device_id;  // never read
    std::string workspace_id;
    std::uint64_t revision = 0;  // carried and copied, never read; 1 in the sample
    WorkspaceBinding workspace_binding;
    std::vector<std::string> review_packet_ids;
    std::vector<HandoffCheckpointRef> checkpoint_refs;
    std::vector<HandoffEventRef> event_refs;
    std::vector<std::string> audit_refs;  // never read

    bool operator==(const HandoffManifest&) const = default;
};

// The manifest rule broken first; the alternatives stand in testing order.
struct SchemaVersionMismatch {
    std::uint32_t expected = 0;
    std::uint32_t found = 0;
    bool operator==(const SchemaVersionMismatch&) const = default;
};
struct WorkspaceBindingMismatch {
    std::string expected;  // the manifest's workspace id
    std::string found;     // the binding's
    bool operator==(const WorkspaceBindingMismatch&) const = default;
};
struct NotEncrypted {
    bool operator==(const NotEncrypted&) const = default;
};
struct NoReviewContent {
    bool operator==(const NoReviewContent&) const = default;
};
struct EventRefIncomplete {
    std::string event_id;
    bool operator==(const EventRefIncomplete&) const = default;
};
struct CheckpointRefIncomplete {
    std::string checkpoint_id;
    bool operator==(const CheckpointRefIncomplete&) const = default;
};
using HandoffManifestViolation = std::variant<SchemaVersionMismatch, WorkspaceBindingMismatch, NotEncrypted,
                                              NoReviewContent, EventRefIncomplete, CheckpointRefIncomplete>;

struct ManifestInvalid {
    HandoffManifestViolation violation;
    bool operator==(const ManifestInvalid&) const = default;
};
// The manifest breaks no rule but carries no review packet.
struct MissingReviewPacket {
    bool operator==(const MissingReviewPacket&) const = default;
};
using HandoffCheckError = std::variant<ManifestInvalid, MissingReviewPacket>;

// The first broken rule: version, binding workspace, encryption, some review
// content, then every event ref before any checkpoint ref (each needs a
// digest that is not blank and a size above zero).
[[nodiscard]] std::expected<void, HandoffManifestViolation> validate_handoff_manifest(const HandoffManifest& manifest);

[[nodiscard]] std::expected<void, HandoffCheckError> check_handoff_manifest(const HandoffManifest& manifest);

// As check_handoff_manifest, and then at least one review packet id.
[[nodiscard]] std::expected<void, HandoffCheckError> check_handoff_manifest_for_review(const HandoffManifest& manifest);

}  // namespace tavrins::teamwork
