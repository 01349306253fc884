/*
 * Decides whether controller operations may reach a hosted transport and forwards those that may.
 * Each GovernedHarnessController method first asks refuse, which consults the operation policy,
 * then runs any checks of its own, and only then calls the transport, passing itself along.
 * Starting a run has the longest path: the spec's own consistency, then the dispatch guard, where
 * retention, DLP, residency and provenance are tested in turn and the first failure is returned.
 * Collecting a closeout also validates what the transport hands back.
 */
#include "tavrins/adapters/hosted.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/platform/overloaded.hpp"

namespace tavrins::adapters {

using platform::Overloaded;
namespace {

using H = HarnessControllerError;
using Op = ControllerOperation;
using R = HostedDispatchRefusal;

// Does no bounds check: v must lie within the table, and the table must follow the enum's order.
template <class E, std::size_t N>
void name(std::string& out, const std::array<std::string_view, N>& names, E v) {
    out += names[static_cast<std::size_t>(v)];
}

void render_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

// The run's value becomes expected and the guard's becomes actual. Label "model" with "a" and "b"
// gives "model=a" against "model=b"; equal values give nullopt.
std::optional<R> provenance_field(std::string_view label, std::string_view run, std::string_view guard) {
    if (run == guard) return std::nullopt;
    return R{R::ProvenanceMismatch{fmt::format("{}={}", label, run), fmt::format("{}={}", label, guard)}};
}

// An unexpected<H> converts to a ControllerResult of any value type, so one helper serves methods
// with different results.
template <class T>
std::unexpected<H> refused(T&& error) {
    return std::unexpected(std::forward<T>(error));
}

}  // namespace

void render(std::string& out, const DlpBoundaryDecision& d) {
    static constexpr std::array<std::string_view, 3> kActions{"Allow", "Deny", "Redact"};
    static constexpr std::array<std::string_view, 2> kReasons{"NoExcludedChunks", "ExcludedChunk"};
    static constexpr std::array<std::string_view, 7> kFlows{
        "Agent", "Tavrin", "Forge", "Tool", "TabularExtraction", "MemoryRecall", "ConnectorEgress"};
    static constexpr std::array<std::string_view, 5> kClasses{"Public", "Internal", "Confidential", "Secret",
                                                              "Privileged"};
    out += "DlpBoundaryDecision { action: ";
    name(out, kActions, d.action);
    out += ", reason: ";
    name(out, kReasons, d.reason);
    out += ", audit_records: [";
    // One record per chunk is written in stored order; an empty list leaves `audit_records: []`.
    for (std::size_t i = 0; i < d.audit_records.size(); ++i) {
        const auto& a = d.audit_records[i];
        if (i > 0) out += ", ";
        out += "DlpBoundaryAuditRecord { flow: ";
        name(out, kFlows, a.flow);
        out += ", adapter: ";
        render(out, a.adapter);
        out += ", chunk_ref: ";
        render(out, a.chunk_ref);
        out += ", classification: ";
        name(out, kClasses, a.classification);
        out += ", rule_ref: ";
        render(out, a.rule_ref);
        out += ", contains_raw_content: ";
        render_bool(out, a.contains_raw_content);
        out += " }";
    }
    out += "] }";
}

void render(std::string& out, const HostedDispatchRefusal& refusal) {
    std::visit(Overloaded{
                   [&](const R::HostedGuardMissing&) { out += "HostedGuardMissing"; },
                   [&](const R::HostedRetentionFloorDenied& e) {
                       out += "HostedRetentionFloorDenied { required: ";
                       render(out, e.required);
                       out += " }";
                   },
                   [&](const R::RetentionTooWeak& e) {
                       out += "RetentionTooWeak { selected: ";
                       render(out, e.selected);
                       out += ", required: ";
                       render(out, e.required);
                       out += " }";
                   },
                   [&](const R::DlpDenied& e) {
                       out += "DlpDenied(";
                       render(out, e.decision);
                       out += ')';
                   },
                   [&](const R::ResidencyDenied& e) {
                       out += "ResidencyDenied(";
                       render(out, e.error);
                       out += ')';
                   },
                   [&](const R::ProvenanceMismatch& e) {
                       out += "ProvenanceMismatch { expected: ";
                       render(out, e.expected);
                       out += ", actual: ";
                       render(out, e.actual);
                       out += " }";
                   },
               },
               refusal.value);
}

// Returns 0 for open, 1 for graded or not opened, and 2 for denied. refuse stops only at 2, so a
// result of 1 still reaches the transport. The denied list is searched first, so an operation in
// both lists gives 2.
std::uint8_t check_hosted_operation(const HostedOperationPolicy& policy, ControllerOperation op) {
    if (std::ranges::find(policy.denied_operations, op) != policy.denied_operations.end()) return 2;
    if (std::ranges::find(policy.graded_operations, op) != policy.graded_operations.end()) return 1;
    const auto open = [](bool flag) -> std::uint8_t { return flag ? 0 : 1; };
    switch (op) {
        // No flag governs this operation; unless a list names it, the decision is left to the
        // checks in start_run.
        case Op::StartRun:
            return 0;
        case Op::CancelRun:
            // Unlike the other flags, a closed one here gives 2, so cancelling is refused
            // outright.
            return policy.cancel_open ? 0 : 2;
        case Op::CreateSession:
            return open(policy.create_session_open);
        case Op::ListSessions:
        case Op::ListRuns:
            return open(policy.listing_open);
        case Op::SessionStatus:
        case Op::RunStatus:
            return open(policy.status_open);
        case Op::CollectCloseout:
            return open(policy.collect_closeout_open);
        case Op::StreamEvents:
            return open(policy.stream_events_open);
    }
    // A value outside the enum is denied.
    return 2;
}

DlpBoundaryDecision decide_dlp_boundary(const HostedDispatchGuard& guard) {
    DlpBoundaryDecision decision;
    for (const auto& chunk : guard.context_chunks) {
        // Every chunk gets a record, excluded or not. The flow is fixed, and the raw content flag
        // is the guard's, the same for all chunks.
        decision.audit_records.push_back(DlpBoundaryAuditRecord{DlpFlow::Agent, AdapterId{guard.adapter},
                                                                chunk.chunk_ref, chunk.classification, chunk.rule_ref,
                                                                guard.contains_raw_content});
    }
    // A single excluded chunk denies the whole dispatch: three chunks with one excluded give three
    // records and Deny. With no chunks any_of is false, so the result is Allow with no records.
    const bool excluded = std::ranges::any_of(guard.context_chunks, &HostedContextChunk::excluded);
    decision.action = excluded ? DlpAction::Deny : DlpAction::Allow;
    decision.reason = excluded ? DlpDecisionReason::ExcludedChunk : DlpDecisionReason::NoExcludedChunks;
    return decision;
}

std::optional<RegionPolicyError> check_hosted_residency(const ResidencyFloor& floor, const DispatchLocation& location) {
    using E = RegionPolicyError;
    const auto* allowed = std::get_if<ResidencyFloor::AllowedRegions>(&floor.value);
    // The allowlist is validated before the location is looked at, so a malformed one is reported
    // even for a local dispatch.
    if (allowed != nullptr) {
        if (auto invalid = validate_region_allowlist(floor)) return invalid;
    }
    if (std::holds_alternative<DispatchLocation::Local>(location.value)) return std::nullopt;
    if (std::holds_alternative<DispatchLocation::FirmLan>(location.value)) {
        if (std::holds_alternative<ResidencyFloor::LocalMachine>(floor.value)) return E{E::FirmLanDenied{}};
        return std::nullopt;
    }
    // Local and FirmLan have returned above, so HostedRegion is what remains. A further location
    // alternative would make std::get throw here.
    const auto& region = std::get<DispatchLocation::HostedRegion>(location.value).region;
    // Comes before the Anywhere test, so a malformed region code is rejected even when the floor
    // accepts any region.
    if (auto invalid = validate_region_code(region.value)) return invalid;
    if (std::holds_alternative<ResidencyFloor::Anywhere>(floor.value)) return std::nullopt;
    // A floor that is neither Anywhere nor an allowlist, such as LocalMachine, admits no hosted
    // region.
    if (allowed == nullptr) return E{E::HostedRegionDenied{}};
    if (std::ranges::find(allowed->regions, region) != allowed->regions.end()) return std::nullopt;
    return E{E::RegionNotAllowed{allowed->regions, region}};
}

std::optional<HostedDispatchRefusal> check_hosted_dispatch(const StartRunSpec& spec, const HostedDispatchGuard& guard) {
    const auto floor = spec.retention_floor;
    // Compares enum positions, which kRetentionNames lists as LocalOnly 0, LanLocal 1,
    // ZeroRetention 2, NoTraining 3, Standard 4. The first three are refused here, whatever
    // retention the guard selected.
    if (floor < RetentionFloor::NoTraining) return R{R::HostedRetentionFloorDenied{floor}};
    // A higher position is weaker. With a NoTraining floor (3), a selected Standard (4) is
    // refused; with a Standard floor, both pass.
    if (guard.selected_retention > floor) return R{R::RetentionTooWeak{guard.selected_retention, floor}};
    // On denial the decision moves into the refusal with its audit records; on Allow it is
    // discarded at the end of this statement.
    if (auto decision = decide_dlp_boundary(guard); decision.action == DlpAction::Deny)
        return R{R::DlpDenied{std::move(decision)}};
    // Without a residency floor the guard's location is not checked at all.
    if (spec.residency_floor) {
        if (auto denied = check_hosted_residency(*spec.residency_floor, guard.location))
            return R{R::ResidencyDenied{std::move(*denied)}};
    }
    const auto& run = spec.run_request;
    const auto& p = guard.provenance;
    // All four comparisons are made before the loop starts, and the first mismatch in this order
    // is returned. If thread and model both differ, only thread is reported.
    for (const auto& mismatch :
         {provenance_field("workspace", run.workspace_id, p.workspace),
          provenance_field("thread", run.thread_id, p.thread), provenance_field("harness", run.harness_id, p.harness),
          provenance_field("model", run.model_id, p.model)}) {
        if (mismatch) return mismatch;
    }
    if (spec.policy_ref != p.policy_ref) {
        return R{R::ProvenanceMismatch{"policy_ref=" + diagnostic_text(spec.policy_ref),
                                       "policy_ref=" + diagnostic_text(p.policy_ref)}};
    }
    // Both values come from the guard: the selected retention must equal the one in its
    // provenance, even if either would satisfy the floor.
    if (guard.selected_retention != p.retention) {
        return R{R::ProvenanceMismatch{"retention=" + diagnostic_text(guard.selected_retention),
                                       "retention=" + diagnostic_text(p.retention)}};
    }
    return std::nullopt;
}

std::optional<HarnessControllerError> GovernedHarnessController::refuse(ControllerOperation op) const {
    if (check_hosted_operation(config_.operation_policy, op) == 2) return H{H::UnsupportedOp{op}};
    return std::nullopt;
}

ControllerResult<ThreadId> GovernedHarnessController::create_session(const HarnessSessionSpec& spec) {
    if (auto r = refuse(Op::CreateSession)) return refused(std::move(*r));
    // Runs before the transport is called, so an invalid path creates no session.
    if (auto invalid = check_unit_of_work_path(spec)) return refused(H{H::InvalidSessionSpec{std::move(*invalid)}});
    return transport_->create_session(*this, spec);
}

ControllerResult<RunId> GovernedHarnessController::start_run(const ThreadId& thread, const StartRunSpec& spec) {
    if (auto r = refuse(Op::StartRun)) return refused(std::move(*r));
    // Precedes the guard test, so an inconsistent spec is reported as InvalidStartRunSpec even
    // when no guard is configured.
    if (auto mismatch = check_run_policy(spec)) return refused(H{H::InvalidStartRunSpec{std::move(*mismatch)}});
    std::optional<HostedDispatchRefusal> refusal;
    // A missing guard counts as a refusal, so no run starts without one.
    if (!config_.guard) {
        refusal = R{R::HostedGuardMissing{}};
    } else {
        refusal = check_hosted_dispatch(spec, *config_.guard);
    }
    if (refusal) {
        // The typed refusal is flattened to text here, for example "hosted dispatch rejected
        // before transport: HostedGuardMissing". Unlike endpoint_rejected, this names the
        // configured endpoint.
        return refused(H{H::Harness{AdapterError{AdapterError::EndpointRejected{
            EndpointId{config_.endpoint_id},
            "hosted dispatch rejected before transport: " + diagnostic_text(*refusal)}}}});
    }
    return transport_->start_run(*this, thread, spec);
}

ControllerResult<std::vector<SessionStatusRecord>> GovernedHarnessController::list_sessions() {
    if (auto r = refuse(Op::ListSessions)) return refused(std::move(*r));
    return transport_->list_sessions(*this);
}

ControllerResult<std::vector<RunStatusRecord>> GovernedHarnessController::list_runs(const ThreadId& thread) {
    if (auto r = refuse(Op::ListRuns)) return refused(std::move(*r));
    return transport_->list_runs(*this, thread);
}

ControllerResult<SessionStatusRecord> GovernedHarnessController::session_status(const ThreadId& thread) {
    if (auto r = refuse(Op::SessionStatus)) return refused(std::move(*r));
    return transport_->session_status(*this, thread);
}

ControllerResult<RunStatusRecord> GovernedHarnessController::run_status(const RunId& run) {
    if (auto r = refuse(Op::RunStatus)) return refused(std::move(*r));
    return transport_->run_status(*this, run);
}

ControllerResult<void> GovernedHarnessController::cancel_run(const RunId& run) {
    if (auto r = refuse(Op::CancelRun)) return refused(std::move(*r));
    return transport_->cancel_run(*this, run);
}

ControllerResult<RunCloseout> GovernedHarnessController::collect_closeout(const RunId& run) {
    if (auto r = refuse(Op::CollectCloseout)) return refused(std::move(*r));
    auto closeout = transport_->collect_closeout(*this, run);
    // A transport error is passed on unchanged. This test must come before the dereference below,
    // which needs a value.
    if (!closeout) return closeout;
    // A closeout that breaks the rules is replaced by the violation, so the caller does not
    // receive its contents.
    if (auto violation = validate_closeout(*closeout)) return refused(H{H::InvalidCloseout{*violation}});
    return closeout;
}

ControllerResult<std::vector<RunEvent>> GovernedHarnessController::stream_events(const RunId& run) {
    // With stream_events_open off the grade is 1 and the call goes through; it takes an entry in
    // denied_operations to stop it.
    if (auto r = refuse(Op::StreamEvents)) return refused(std::move(*r));
    return transport_->stream_events(*this, run);
}

}  // namespace tavrins::adapters
