// The controller contract's error and value types: what every run controller
// gives back when it refuses or fails, and what a governed run carries.
//
// Each type has a one-line diagnostic text (diagnostic.hpp); the desktop puts
// those texts into the messages that reach the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/adapters/ids.hpp"

namespace tavrins::adapters {

enum class HarnessAvailability : std::uint8_t { Available, NotInstalled, NotAuthenticated, PolicyBlocked };

// The failure of an agent adapter, carried inside `HarnessControllerError::Harness`.
struct AdapterError {
    struct NotFound {
        AdapterId adapter;
    };
    struct NotAvailable {
        AdapterId harness;
        HarnessAvailability why = HarnessAvailability::NotInstalled;
    };
    struct PolicyBlocked {
        AdapterId adapter;
    };
    struct Auth {
        std::string text;
    };
    struct EndpointRejected {
        std::optional<EndpointId> endpoint;
        std::string why;
    };
    std::variant<NotFound, NotAvailable, PolicyBlocked, Auth, EndpointRejected> value;
};

// Why the settings of a new session were refused.
struct WorkspaceClaimError {
    struct MissingWorkspace {};
    struct UnsafeWritableRoot {
        std::string root;
    };
    struct MissingRuntimeClaims {};
    std::variant<MissingWorkspace, UnsafeWritableRoot, MissingRuntimeClaims> value;
};

enum class CloseoutViolation : std::uint8_t {
    EmptySummary,
    OversizedSummary,
    OversizedResultText,
    OversizedStructuredOutputRef,
};

enum class ControllerOperation : std::uint8_t {
    CreateSession,
    StartRun,
    ListSessions,
    ListRuns,
    SessionStatus,
    RunStatus,
    CancelRun,
    CollectCloseout,
    StreamEvents,
};

// From the strictest to the weakest.
enum class RetentionFloor : std::uint8_t { LocalOnly, LanLocal, ZeroRetention, NoTraining, Standard };

struct RegionPolicyError {
    struct EmptyRegion {};
    struct InvalidRegionCode {
        std::string region;
    };
    struct EmptyRegionAllowlist {};
    struct RegionNotAllowed {
        std::vector<Region> required;
        Region actual;
    };
    struct HostedRegionDenied {};
    struct FirmLanDenied {};
    std::variant<EmptyRegion, InvalidRegionCode, EmptyRegionAllowlist, RegionNotAllowed, HostedRegionDenied,
                 FirmLanDenied>
        value;
};

// Why the settings of a run start disagree with each other.
struct RunRequestMismatch {
    struct SessionWorkspaceMismatch {
        WorkspaceId session;
        WorkspaceId run_request;
    };
    struct ConsentWorkspaceMismatch {
        WorkspaceId consent;
        WorkspaceId run_request;
    };
    struct ConsentThreadMismatch {
        ThreadId consent;
        ThreadId run_request;
    };
    struct ConsentPolicyRefMismatch {};
    struct RetentionFloorMismatch {
        RetentionFloor spec = RetentionFloor::Standard;
        RetentionFloor run_request = RetentionFloor::Standard;
    };
    struct PolicyRefMismatch {};
    struct ResidencyFloorMismatch {};
    struct InvalidResidencyFloor {
        RegionPolicyError error;
    };
    std::variant<SessionWorkspaceMismatch, ConsentWorkspaceMismatch, ConsentThreadMismatch, ConsentPolicyRefMismatch,
                 RetentionFloorMismatch, PolicyRefMismatch, ResidencyFloorMismatch, InvalidResidencyFloor>
        value;
};

// The error of every controller operation.
struct HarnessControllerError {
    struct Harness {
        AdapterError error;
    };
    struct UnknownSession {
        ThreadId thread;
    };
    struct UnknownRun {
        RunId run;
    };
    struct InvalidSessionSpec {
        WorkspaceClaimError error;
    };
    struct InvalidCloseout {
        CloseoutViolation violation = CloseoutViolation::EmptySummary;
    };
    struct InvalidStartRunSpec {
        RunRequestMismatch mismatch;
    };
    struct UnsupportedOp {
        ControllerOperation operation = ControllerOperation::CreateSession;
    };
    std::variant<Harness, UnknownSession, UnknownRun, InvalidSessionSpec, InvalidCloseout, InvalidStartRunSpec,
                 UnsupportedOp>
        value;
};

// How the Claude Code controller reports every failure that carries a text.
[[nodiscard]] HarnessControllerError endpoint_rejected(std::string why);

enum class ProtocolActionKind : std::uint8_t { ToolCall, Diff, SamplingRequest };

struct ProtocolTarget {
    struct ConversationOnly {};
    struct UnitOfWork {
        std::optional<WorkspaceRelPath> path;
    };
    std::variant<ConversationOnly, UnitOfWork> value;
};

struct ProtocolReviewHandoff {
    PacketId packet;
    RunId run;
    ProtocolActionKind action = ProtocolActionKind::ToolCall;
    ProtocolTarget target;
    std::optional<std::string> policy_ref;
};

enum class ConsentBlockReason : std::uint8_t { MissingReviewPacket, DirectWriteAuthorityClaimed, EmptySummary };

// The consent decision for a governed run; only `Blocked` refuses it.
struct HarnessRunConsent {
    struct NoReviewRequired {
        std::string reason;
    };
    struct ReviewRequired {
        ProtocolReviewHandoff handoff;
    };
    struct Blocked {
        ConsentBlockReason reason = ConsentBlockReason::MissingReviewPacket;
        std::optional<std::string> policy_ref;
    };
    std::variant<NoReviewRequired, ReviewRequired, Blocked> value;
};

// Where a run's data may be processed.
struct ResidencyFloor {
    struct LocalMachine {};
    struct FirmLan {};
    struct AllowedRegions {
        std::vector<Region> regions;
    };
    struct Anywhere {};
    std::variant<LocalMachine, FirmLan, AllowedRegions, Anywhere> value;
};

// The session a controller opens for a chat. The desktop fills every field
// from the workspace (see harness/run_start.hpp).
struct HarnessSessionSpec {
    std::string workspace_id;
    std::vector<std::string> write_roots;
    std::optional<std::string> runtime_cwd;
    std::uint8_t runtime_claims_required = 0;
    // A tier of 2 or more means the session must carry runtime claims.
    std::uint8_t runtime_claims_tier = 1;
    std::string worker_label;
    std::string base_checkpoint_id;
};

// What the desktop asks a controller to run.
struct HarnessRunRequest {
    std::string harness_id;
    std::string model_id;
    std::string workspace_id;
    std::string thread_id;
    std::string prompt;
    std::string workspace_kind;
    std::optional<std::string> policy_ref;
    std::optional<ResidencyFloor> residency_floor;
    RetentionFloor retention_floor = RetentionFloor::NoTraining;
};

// The consent that a started run carries.
struct RunConsentRecord {
    std::string workspace_id;
    std::string scope_ref;
    std::string thread_id;
    RunId run_id;
    std::optional<PacketId> review_packet;
    std::optional<std::string> policy_ref;
    ProtocolTarget target;
    ProtocolActionKind action = ProtocolActionKind::ToolCall;
};

// Plan mode asks for planning only; otherwise the controller's own named
// permission mode applies.
enum class PermissionModeSelector : std::uint8_t { Plan = 0, SessionNamed = 1 };

// The argument of every controller's `start_run`.
struct StartRunSpec {
    HarnessRunRequest run_request;
    RunConsentRecord consent;
    HarnessSessionSpec session;
    std::optional<std::string> policy_ref;
    std::optional<ResidencyFloor> residency_floor;
    RetentionFloor retention_floor = RetentionFloor::NoTraining;
    PermissionModeSelector permission_mode = PermissionModeSelector::SessionNamed;
    std::uint8_t effort_level = 1;
};

}  // namespace tavrins::adapters
