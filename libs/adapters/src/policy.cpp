/*
 * Pure checks made before a run: whether its consent request needs a review, whether a session's
 * write roots stay inside the workspace, whether session, consent and run request agree, and
 * whether a residency floor is well formed. The checks stop at the first broken rule and return it
 * as a typed value, so the order of the tests decides which reason a caller sees. Nothing here
 * keeps state or asks the file system; paths are judged as text alone.
 */
#include "tavrins/adapters/policy.hpp"

#include <algorithm>
#include <variant>

#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {
namespace {

using platform::is_blank;
using platform::trim_white_space;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a write root, with backslashes already turned into "/", could point
// outside the workspace.
bool escapes_workspace(std::string_view p) {
    // Both "C:/x" and the drive-relative "C:x" are refused, since the drive letter and colon alone
    // decide.
    if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') return true;
    if (p.starts_with('/') || p.starts_with('~')) return true;
    if (p == "..") return true;
    if (p.size() >= 3 && p.starts_with("../")) return true;
    // Nothing is normalised, so "a/../b" is refused even though it would resolve inside. Names
    // that merely contain dots, such as "a..b", pass.
    if (p.find("/../") != std::string_view::npos) return true;
    return p.size() >= 3 && p.ends_with("/..");
}

}  // namespace

HarnessRunConsent evaluate_run_consent(const RunConsentRequest& request) {
    using C = HarnessRunConsent;
    // This test comes first, so the claim blocks a run even when its target is a conversation
    // only.
    if (request.direct_write_authority_claimed)
        return {C::Blocked{ConsentBlockReason::DirectWriteAuthorityClaimed, request.policy_ref}};
    if (is_blank(request.summary)) return {C::Blocked{ConsentBlockReason::EmptySummary, request.policy_ref}};
    // Decided before the packet is looked for: a conversation needs no review, so a missing packet
    // is no fault there.
    if (std::holds_alternative<ProtocolTarget::ConversationOnly>(request.target.value))
        return {C::NoReviewRequired{"protocol action does not touch the unit of work"}};
    if (!request.review_packet) return {C::Blocked{ConsentBlockReason::MissingReviewPacket, request.policy_ref}};
    return {C::ReviewRequired{ProtocolReviewHandoff{*request.review_packet, request.run_id, request.action,
                                                    request.target, request.policy_ref}}};
}

// Both a needed review and a needless one give a record, told apart by whether it carries a
// packet. A blocked decision comes back whole as the error, with its reason.
std::expected<RunConsentRecord, HarnessRunConsent> decide_run_consent(const RunConsentRequest& request) {
    auto decision = evaluate_run_consent(request);
    if (auto* review = std::get_if<HarnessRunConsent::ReviewRequired>(&decision.value)) {
        // The handoff belongs to the local decision, so its parts can be moved into the record;
        // the other fields are copied from the request.
        auto& h = review->handoff;
        return RunConsentRecord{request.workspace_id, request.scope_ref,       request.thread_id,   std::move(h.run),
                                std::move(h.packet),  std::move(h.policy_ref), std::move(h.target), h.action};
    }
    if (std::holds_alternative<HarnessRunConsent::NoReviewRequired>(decision.value)) {
        return RunConsentRecord{request.workspace_id, request.scope_ref,  request.thread_id, request.run_id,
                                std::nullopt,         request.policy_ref, request.target,    request.action};
    }
    // evaluate_run_consent returns three kinds and two are handled above, so this one is Blocked.
    return std::unexpected(std::move(decision));
}

std::optional<WorkspaceClaimError> check_unit_of_work_path(const HarnessSessionSpec& spec) {
    using E = WorkspaceClaimError;
    if (is_blank(spec.workspace_id)) return E{E::MissingWorkspace{}};
    for (const auto& root : spec.write_roots) {
        // The check works on a trimmed copy with its slashes turned: " ..\tmp " is judged as
        // "../tmp" and refused. The error carries the root as it was written.
        const auto trimmed = trim_white_space(root);
        std::string p(trimmed);
        std::ranges::replace(p, '\\', '/');
        if (p.empty() || escapes_workspace(p)) return E{E::UnsafeWritableRoot{root}};
    }
    // Below tier 2 a missing working directory is accepted.
    if (spec.runtime_claims_tier >= 2 && (!spec.runtime_cwd || is_blank(*spec.runtime_cwd)))
        return E{E::MissingRuntimeClaims{}};
    return std::nullopt;
}

std::expected<HarnessSessionSpec, WorkspaceClaimError> validate_session_spec(HarnessSessionSpec spec) {
    if (auto refused = check_unit_of_work_path(spec)) return std::unexpected(std::move(*refused));
    return spec;
}

// An empty result means that everything agrees. The run request is the side that session, consent
// and spec are each compared with, so passing also means that they agree with one another.
std::optional<RunRequestMismatch> check_run_policy(const StartRunSpec& spec) {
    using M = RunRequestMismatch;
    const auto& run = spec.run_request;
    if (spec.session.workspace_id != run.workspace_id)
        return M{M::SessionWorkspaceMismatch{{spec.session.workspace_id}, {run.workspace_id}}};
    if (spec.consent.workspace_id != run.workspace_id)
        return M{M::ConsentWorkspaceMismatch{{spec.consent.workspace_id}, {run.workspace_id}}};
    if (spec.consent.thread_id != run.thread_id)
        return M{M::ConsentThreadMismatch{{spec.consent.thread_id}, {run.thread_id}}};
    if (spec.consent.policy_ref != run.policy_ref) return M{M::ConsentPolicyRefMismatch{}};
    if (spec.retention_floor != run.retention_floor)
        return M{M::RetentionFloorMismatch{spec.retention_floor, run.retention_floor}};
    if (spec.policy_ref != run.policy_ref) return M{M::PolicyRefMismatch{}};
    // With no floor on either side there is nothing left to compare; a floor on one side only is a
    // mismatch.
    if (!spec.residency_floor && !run.residency_floor) return std::nullopt;
    if (!spec.residency_floor || !run.residency_floor ||
        !residency_floors_equal(*spec.residency_floor, *run.residency_floor))
        return M{M::ResidencyFloorMismatch{}};
    // The two floors are equal by now, so checking one of them covers both.
    if (auto invalid = validate_region_allowlist(spec.residency_floor))
        return M{M::InvalidResidencyFloor{std::move(*invalid)}};
    return std::nullopt;
}

std::optional<RegionPolicyError> validate_region_code(std::string_view code) {
    using E = RegionPolicyError;
    const auto trimmed = trim_white_space(code);
    if (trimmed.empty()) return E{E::EmptyRegion{}};
    const bool allowed =
        std::ranges::all_of(code, [](char c) { return c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
    // "eu-west-1" passes, while "EU-west-1" and " eu-west-1" are invalid codes. A code of white
    // space alone was already reported as empty.
    if (trimmed.size() != code.size() || !allowed) return E{E::InvalidRegionCode{std::string(code)}};
    return std::nullopt;
}

std::optional<RegionPolicyError> validate_region_allowlist(const std::optional<ResidencyFloor>& floor) {
    if (!floor) return std::nullopt;
    const auto* allowed = std::get_if<ResidencyFloor::AllowedRegions>(&floor->value);
    // Only an allowlist has contents to check; the other kinds of floor pass as they are.
    if (allowed == nullptr) return std::nullopt;
    if (allowed->regions.empty()) return RegionPolicyError{RegionPolicyError::EmptyRegionAllowlist{}};
    for (const auto& region : allowed->regions) {
        if (auto invalid = validate_region_code(region.value)) return invalid;
    }
    return std::nullopt;
}

// Order and duplicates count: the same regions listed in another order are not equal.
bool regions_equal(const std::vector<Region>& a, const std::vector<Region>& b) { return a == b; }

bool residency_floors_equal(const ResidencyFloor& a, const ResidencyFloor& b) {
    if (a.value.index() != b.value.index()) return false;
    const auto* la = std::get_if<ResidencyFloor::AllowedRegions>(&a.value);
    const auto* lb = std::get_if<ResidencyFloor::AllowedRegions>(&b.value);
    // The kinds match by now, so `la` and `lb` are either both null or both set, and testing one
    // is enough. Two floors of the same kind other than an allowlist are equal by kind alone.
    return la == nullptr || (la->regions.size() == lb->regions.size() && regions_equal(la->regions, lb->regions));
}

}  // namespace tavrins::adapters
