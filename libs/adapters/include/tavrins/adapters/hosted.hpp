// A controller for hosted dispatch: it applies an operation policy and, for
// run starts, the run policy and a hosted dispatch policy (retention, DLP,
// residency, provenance) before it hands the call to a transport. A refused
// start never reaches the transport.
//
// The application never configures one; it exists so that a hosted runtime
// can be put behind the same interface as the local controllers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavrins/adapters/controller.hpp"
#include "tavrins/adapters/policy.hpp"

namespace tavrins::adapters {

// Puts policy checks between callers of `HarnessController` and a `HostedTransport`. The wrapper
// takes each operation with the arguments the transport will get and adds itself as `via`, so the
// transport can read the endpoint's settings through `config()`. For a run start, the configured
// guard describes the dispatch (context, provenance, location, retention) and is weighed against
// the `StartRunSpec`. The dispatch and residency checks report a refusal as a value, and an empty
// optional means they found none. The configuration and the transport pointer are const members,
// so concurrent calls can read both without a lock.
class GovernedHarnessController;

// The nine controller operations, each given the wrapper that passed it on.
class HostedTransport {
public:
    virtual ~HostedTransport() = default;
    // `via` is const while the controller operations are not, so a transport can read `config()`
    // and `adapter_id()` through it but cannot start another operation on it. Calls may arrive
    // from several tasks at once and the wrapper has no mutex, so an implementation has to guard
    // its own state.
    virtual ControllerResult<ThreadId> create_session(const GovernedHarnessController& via,
                                                      const HarnessSessionSpec& spec) = 0;
    virtual ControllerResult<RunId> start_run(const GovernedHarnessController& via, const ThreadId& thread,
                                              const StartRunSpec& spec) = 0;
    virtual ControllerResult<std::vector<SessionStatusRecord>> list_sessions(const GovernedHarnessController& via) = 0;
    virtual ControllerResult<std::vector<RunStatusRecord>> list_runs(const GovernedHarnessController& via,
                                                                     const ThreadId& thread) = 0;
    virtual ControllerResult<SessionStatusRecord> session_status(const GovernedHarnessController& via,
                                                                 const ThreadId& thread) = 0;
    virtual ControllerResult<RunStatusRecord> run_status(const GovernedHarnessController& via, const RunId& run) = 0;
    virtual ControllerResult<void> cancel_run(const GovernedHarnessController& via, const RunId& run) = 0;
    virtual ControllerResult<RunCloseout> collect_closeout(const GovernedHarnessController& via, const RunId& run) = 0;
    virtual ControllerResult<std::vector<RunEvent>> stream_events(const GovernedHarnessController& via,
                                                                  const RunId& run) = 0;
};

// The flags start closed and cover every operation except StartRun, which has none. Two flags span
// a pair of operations, and a list entry can separate the pair: with `status_open` true and
// RunStatus in `denied_operations`, RunStatus is refused because the deny list is consulted first.
struct HostedOperationPolicy {
    std::vector<ControllerOperation> denied_operations;
    std::vector<ControllerOperation> graded_operations;
    bool create_session_open = false;
    bool listing_open = false;  // ListSessions and ListRuns
    bool status_open = false;   // SessionStatus and RunStatus
    bool cancel_open = false;
    bool collect_closeout_open = false;
    bool stream_events_open = false;
};

struct HostedContextChunk {
    std::string chunk_ref;
    std::optional<std::string> rule_ref;
    bool excluded = false;
    DataClassification classification = DataClassification::Internal;
};

// What the endpoint was set up for; `scope_ref` is carried, not compared.
struct HostedProvenance {
    std::string workspace;
    std::string scope_ref;
    std::string thread;
    std::string harness;
    std::string model;
    std::optional<std::string> policy_ref;
    RetentionFloor retention = RetentionFloor::NoTraining;
};

struct DispatchLocation {
    struct Local {};
    struct FirmLan {};
    struct HostedRegion {
        Region region;
    };
    // A default-constructed location holds the first alternative, `Local`; reordering the
    // alternatives would change what an unset location means.
    std::variant<Local, FirmLan, HostedRegion> value;
};

struct HostedDispatchGuard {
    std::string adapter;
    std::vector<HostedContextChunk> context_chunks;
    bool contains_raw_content = false;
    HostedProvenance provenance;
    DispatchLocation location;
    // `RetentionFloor` runs from strictest to weakest, so a larger underlying value is a weaker
    // promise: NoTraining is 3 and Standard is 4.
    RetentionFloor selected_retention = RetentionFloor::NoTraining;
};

struct HostedDispatchRefusal {
    struct HostedGuardMissing {};
    struct HostedRetentionFloorDenied {
        RetentionFloor required = RetentionFloor::NoTraining;
    };
    // The defaults already form a refused pair: Standard (4) was selected where NoTraining (3) or
    // stricter was required.
    struct RetentionTooWeak {
        RetentionFloor selected = RetentionFloor::Standard;
        RetentionFloor required = RetentionFloor::NoTraining;
    };
    struct DlpDenied {
        DlpBoundaryDecision decision;
    };
    struct ResidencyDenied {
        RegionPolicyError error;
    };
    struct ProvenanceMismatch {
        std::string expected;
        std::string actual;
    };
    // Every alternative is a refusal, and a default-constructed value is `HostedGuardMissing`;
    // "allowed" can only be said by leaving the optional around it empty.
    std::variant<HostedGuardMissing, HostedRetentionFloorDenied, RetentionTooWeak, DlpDenied, ResidencyDenied,
                 ProvenanceMismatch>
        value;
};

// Sharing the name and namespace of the diagnostic.hpp overloads lets that header's templates,
// such as `diagnostic_text`, find this one by argument-dependent lookup.
void render(std::string& out, const HostedDispatchRefusal& refusal);
void render(std::string& out, const DlpBoundaryDecision& decision);

// 2 refuses; 0 and 1 let the call through. The deny list comes first.
[[nodiscard]] std::uint8_t check_hosted_operation(const HostedOperationPolicy& policy, ControllerOperation op);
// Takes the guard by reference, so a caller must deal with an empty `Config::guard` before
// calling.
[[nodiscard]] std::optional<HostedDispatchRefusal> check_hosted_dispatch(const StartRunSpec& spec,
                                                                         const HostedDispatchGuard& guard);
[[nodiscard]] DlpBoundaryDecision decide_dlp_boundary(const HostedDispatchGuard& guard);
[[nodiscard]] std::optional<RegionPolicyError> check_hosted_residency(const ResidencyFloor& floor,
                                                                      const DispatchLocation& location);

class GovernedHarnessController final : public HarnessController {
public:
    struct Config {
        std::string endpoint_id;
        std::string deployment_ref;  // carried for the transport; no check reads it
        std::string tenant_ref;      // likewise
        std::string adapter_id;
        HostedOperationPolicy operation_policy;
        std::optional<HostedDispatchGuard> guard;
    };

    GovernedHarnessController(Config config, std::shared_ptr<HostedTransport> transport)
        : config_(std::move(config)), transport_(std::move(transport)) {}

    // The reference stays valid only as long as the controller lives.
    [[nodiscard]] const Config& config() const { return config_; }

    // Answered from the configuration alone: it is not a `ControllerOperation`, so no policy
    // applies and the transport is not asked.
    AdapterId adapter_id() const override { return AdapterId{config_.adapter_id}; }
    ControllerResult<ThreadId> create_session(const HarnessSessionSpec& spec) override;
    ControllerResult<RunId> start_run(const ThreadId& thread, const StartRunSpec& spec) override;
    ControllerResult<std::vector<SessionStatusRecord>> list_sessions() override;
    ControllerResult<std::vector<RunStatusRecord>> list_runs(const ThreadId& thread) override;
    ControllerResult<SessionStatusRecord> session_status(const ThreadId& thread) override;
    ControllerResult<RunStatusRecord> run_status(const RunId& run) override;
    ControllerResult<void> cancel_run(const RunId& run) override;
    ControllerResult<RunCloseout> collect_closeout(const RunId& run) override;
    ControllerResult<std::vector<RunEvent>> stream_events(const RunId& run) override;

private:
    // An empty result lets the operation go on; otherwise it holds the error in the type that
    // every `ControllerResult` carries.
    [[nodiscard]] std::optional<HarnessControllerError> refuse(ControllerOperation op) const;

    const Config config_;
    // Only the pointer is const, not what it points to, so the transport's non-const operations
    // can still be called through it.
    const std::shared_ptr<HostedTransport> transport_;
};

}  // namespace tavrins::adapters
