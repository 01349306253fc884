// The run policy contract: a governed run may start only when the run request,
// the consent granted for it and the session it runs in agree. Every operation
// here is pure: it reads its arguments and gives a value or an error value.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/ids.hpp"

namespace tavrins::adapters {

// What a run asks consent for.
struct RunConsentRequest {
    std::string workspace_id;
    std::string scope_ref;
    std::string thread_id;
    RunId run_id;
    std::string summary;
    std::optional<PacketId> review_packet;
    std::optional<std::string> policy_ref;
    ProtocolTarget target;
    bool direct_write_authority_claimed = false;
    ProtocolActionKind action = ProtocolActionKind::ToolCall;
};

// The decision alone: a direct-write claim blocks first, then a blank summary;
// a conversation-only action needs no review; any other action needs a review
// packet.
[[nodiscard]] HarnessRunConsent evaluate_run_consent(const RunConsentRequest& request);

// The consent record of an accepted request, or the `Blocked` decision.
[[nodiscard]] std::expected<RunConsentRecord, HarnessRunConsent> decide_run_consent(const RunConsentRequest& request);

// Refuses a blank workspace, a write root that could leave the workspace
// (absolute, drive-lettered, home-relative or climbing with ".."), and a
// claims tier of 2 or more without a runtime working directory.
[[nodiscard]] std::optional<WorkspaceClaimError> check_unit_of_work_path(const HarnessSessionSpec& spec);
[[nodiscard]] std::expected<HarnessSessionSpec, WorkspaceClaimError> validate_session_spec(HarnessSessionSpec spec);

// The run request, the consent and the run settings must name the same workspace,
// thread, policy reference, retention floor and residency floor.
[[nodiscard]] std::optional<RunRequestMismatch> check_run_policy(const StartRunSpec& spec);

// Lower-case ASCII letters, digits and "-", with nothing to trim.
[[nodiscard]] std::optional<RegionPolicyError> validate_region_code(std::string_view code);
[[nodiscard]] std::optional<RegionPolicyError> validate_region_allowlist(const std::optional<ResidencyFloor>& floor);
[[nodiscard]] bool regions_equal(const std::vector<Region>& a, const std::vector<Region>& b);
[[nodiscard]] bool residency_floors_equal(const ResidencyFloor& a, const ResidencyFloor& b);

// ------------------------------------------------ data-loss prevention ---

enum class DlpAction : std::uint8_t { Allow, Deny, Redact };
enum class DlpDecisionReason : std::uint8_t { NoExcludedChunks, ExcludedChunk };
enum class DlpFlow : std::uint8_t { Agent, Tavrin, Forge, Tool, TabularExtraction, MemoryRecall, ConnectorEgress };
enum class DataClassification : std::uint8_t { Public, Internal, Confidential, Secret, Privileged };

// One context chunk that would cross the boundary.
struct DlpBoundaryAuditRecord {
    DlpFlow flow = DlpFlow::Agent;
    AdapterId adapter;
    std::string chunk_ref;
    DataClassification classification = DataClassification::Internal;
    std::optional<std::string> rule_ref;
    bool contains_raw_content = false;
};

struct DlpBoundaryDecision {
    DlpAction action = DlpAction::Allow;
    DlpDecisionReason reason = DlpDecisionReason::NoExcludedChunks;
    std::vector<DlpBoundaryAuditRecord> audit_records;
};

}  // namespace tavrins::adapters
