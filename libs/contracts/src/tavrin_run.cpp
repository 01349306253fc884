/*
 * Decides whether a planned dry run may start and whether the record of a run holds together.
 * check_tavrin_run is the widest check: it validates the record's own fields first, then the
 * produced outputs, the review section and the checkpoint section against that record. Checks
 * return at the first failure, so their order decides which error a caller sees. Output
 * materiality steers much of the flow, because outputs that need review bring in demands for
 * evidence, checkpoints and audit references.
 */
#include "tavrins/contracts/tavrin_run.hpp"

#include <algorithm>

#include "tavrins/platform/text.hpp"

namespace tavrins::contracts {

namespace {

using Code = TavrinRuntimeError::Code;
using RecordCode = TavrinRunRecordError::Code;
using platform::is_blank;

constexpr std::uint8_t kDryRunMode = 3;
constexpr std::uint8_t kGranted = 1;
constexpr std::uint8_t kNoReviewMateriality = 2;
constexpr std::uint8_t kStrictMateriality = 0;
constexpr std::uint8_t kForbiddenReviewMode = 4;
constexpr std::uint8_t kRunCheckpointKind = 2;
constexpr std::uint8_t kBeforeRun = 0;
constexpr std::uint8_t kAfterRun = 1;

// The extra value carries the offending mode or kind where there is one, and stays 0 for errors
// that have none.
std::unexpected<TavrinRuntimeError> fail(Code code, std::uint8_t value = 0) {
    return std::unexpected(TavrinRuntimeError::of(code, value));
}
std::unexpected<TavrinRuntimeError> fail_named(Code code, const std::string& name) {
    return std::unexpected(TavrinRuntimeError::named(code, name));
}

// A grant has to match kind, scope and access exactly; a broader scope or access does not stand in
// for the one required. A grant with a blank label never counts.
bool grant_satisfies(const CapabilityGrant& grant, const TavrinCapability& capability) {
    return grant.granted == kGranted && grant.kind == capability.kind && grant.scope == capability.scope &&
           grant.access == capability.access && !is_blank(grant.label);
}

// An empty list yields false, meaning that nothing needs review.
bool any_needs_review(const std::vector<RunOutput>& outputs) { return std::ranges::any_of(outputs, needs_review); }

bool matches_record(const TavrinVersionRef& tavrin, const TavrinRunRecord& record) {
    // The pin is tested before it is dereferenced, so a record without one matches no version.
    return tavrin.tavrin_id == record.tavrin_id && record.version_pin && *record.version_pin == tavrin.version;
}

// A reference that exists but was not captured does not count for its phase.
bool has_captured(const std::vector<CheckpointRef>& refs, std::uint8_t phase) {
    return std::ranges::any_of(refs, [&](const CheckpointRef& r) { return r.captured && r.phase == phase; });
}

}  // namespace

// Accepts a plan only in mode 3 and with at least one complete input. The apply rule comes before
// the capability rules, so a plan that breaks both is reported as ApplyWithoutApproval.
RunCheckResult classify_tavrin_dry_run(const TavrinRunPlan& plan) {
    if (!plan.tavrin) return fail(Code::MissingTavrinRef);
    if (plan.mode != kDryRunMode) return fail(Code::NotDryRunMode, plan.mode);
    if (plan.inputs.empty()) return fail(Code::NoRunInputs);
    for (const auto& input : plan.inputs) {
        if (is_blank(input.name) || is_blank(input.digest)) return fail(Code::BlankRunInput);
    }
    // A plan that may apply a review packet needs the approval even though it is a dry run.
    if (plan.may_apply_review_packet && !plan.apply_approved) return fail(Code::ApplyWithoutApproval);
    if (plan.required_capabilities.empty()) return {};
    if (plan.capability_grants.empty())
        return fail(Code::CapabilityNotGranted, plan.required_capabilities.front().kind);
    for (const auto& capability : plan.required_capabilities) {
        // Each required capability needs one grant that satisfies it in full; two grants that each
        // match in part do not add up. One grant can serve several identical requirements.
        const bool granted = std::ranges::any_of(
            plan.capability_grants, [&](const CapabilityGrant& grant) { return grant_satisfies(grant, capability); });
        if (!granted) return fail(Code::CapabilityNotGranted, capability.kind);
    }
    return {};
}

// Only materiality 2 is exempt, so an unfamiliar value such as 7 is treated as needing review.
bool needs_review(const RunOutput& output) { return output.materiality != kNoReviewMateriality; }

std::string_view tavrin_run_state_name(TavrinRunState state) {
    switch (state) {
        case TavrinRunState::Queued:
            return "Queued";
        case TavrinRunState::Running:
            return "Running";
        case TavrinRunState::Completed:
            return "Completed";
        case TavrinRunState::Failed:
            return "Failed";
        case TavrinRunState::Cancelled:
            return "Cancelled";
    }
    return "Queued";
}

// Looks only at the record's own fields and leaves the review and checkpoint sections to
// check_tavrin_run. The list checks run in a fixed order, and the rules tied to review come last.
std::expected<void, TavrinRunRecordError> check_tavrin_run_record(const TavrinRunRecord& record) {
    const auto fail_record = [](RecordCode code, std::string name = {}) {
        return std::unexpected(TavrinRunRecordError{code, std::move(name)});
    };
    if (!record.version_pin) return fail_record(RecordCode::MissingVersionPin);
    if (record.inputs.empty()) return fail_record(RecordCode::NoRecordInputs);
    if (record.outputs.empty()) return fail_record(RecordCode::NoRecordOutputs);
    for (const auto& input : record.inputs) {
        if (is_blank(input.name) || is_blank(input.digest)) return fail_record(RecordCode::BlankRecordInput);
    }
    for (const auto& output : record.outputs) {
        if (is_blank(output.name) || is_blank(output.digest)) return fail_record(RecordCode::BlankRecordOutput);
    }
    for (const auto& binding : record.reference_bindings) {
        // The binding's name goes into the error so that the caller can tell which reference is
        // blank.
        if (is_blank(binding.reference)) return fail_record(RecordCode::BlankBindingReference, binding.name);
    }
    for (const auto& extractor : record.extractors) {
        if (is_blank(extractor.kind) || is_blank(extractor.name) || is_blank(extractor.version)) {
            return fail_record(RecordCode::BlankExtractorField);
        }
    }
    // A record whose outputs all have materiality 2 is complete here. Otherwise checkpoint ids and
    // audit references are required in any run state.
    if (!any_needs_review(record.outputs)) return {};
    if (record.checkpoint_ids.empty()) return fail_record(RecordCode::MissingCheckpointIds);
    if (record.audit_refs.empty()) return fail_record(RecordCode::MissingAuditRefs);
    // Sign-offs and checks are demanded only once the run has completed, so a queued, running,
    // failed or cancelled record may lack them.
    if (record.state == TavrinRunState::Completed) {
        if (record.signoffs.empty()) return fail_record(RecordCode::MissingSignoffs);
        if (record.checks.empty()) return fail_record(RecordCode::MissingRunChecks);
    }
    return {};
}

// Judges one change item against the output it names. The name is checked first because the later
// errors use it to identify the item.
RunCheckResult check_run_change_item(const ChangeItem& item, const RunOutput& output) {
    const std::string& name = item.output_name;
    if (is_blank(name)) return fail(Code::BlankChangeItemOutput);
    if (is_blank(item.digest)) return fail_named(Code::BlankChangeItemDigest, name);
    // From here on the item and the output have the same materiality, so the tests below may read
    // it from either one.
    if (item.materiality != output.materiality) return fail_named(Code::ChangeItemMaterialityMismatch, name);
    // A run never writes on its own, whatever else the item says.
    if (item.direct_write) return fail_named(Code::DirectWriteClaimed, name);
    const bool reviewed = needs_review(output);
    if (reviewed && item.review_mode == kForbiddenReviewMode) return fail_named(Code::ForbiddenReviewMode, name);
    // For a reviewed output either evidence or a packet reference is enough at this step. With
    // materiality 1 a reference alone passes; with materiality 0 it passes here but then fails
    // with MissingEvidence below.
    if (reviewed && item.evidence.empty() && !item.review_packet_ref) {
        return fail_named(Code::MissingReviewEvidence, name);
    }
    if (item.materiality == kStrictMateriality) {
        if (item.evidence.empty()) return fail_named(Code::MissingEvidence, name);
        if (item.checks.empty()) return fail_named(Code::MissingItemChecks, name);
    }
    // Entries that are present have to be complete whatever the materiality, even where evidence
    // and checks are optional.
    for (const auto& evidence : item.evidence) {
        if (is_blank(evidence.id) || is_blank(evidence.label) || is_blank(evidence.digest)) {
            return fail_named(Code::BlankEvidenceEntry, name);
        }
    }
    for (const auto& check : item.checks) {
        if (is_blank(check.name)) return fail_named(Code::BlankItemCheck, name);
    }
    return {};
}

// Ties the section to the record by run id, definition id and pinned version before looking at any
// item, so items are never judged against the outputs of another run.
RunCheckResult check_run_review_section(const ReviewSection& section, const TavrinRunRecord& record) {
    if (section.run_id != record.run_id) return fail(Code::ReviewSectionRunMismatch);
    if (!matches_record(section.tavrin, record)) return fail(Code::ReviewSectionTavrinMismatch);
    if (section.change_items.empty()) return fail(Code::NoChangeItems);
    for (const auto& item : section.change_items) {
        // Items refer to outputs by exact name, and the output found supplies the materiality the
        // item has to match.
        const auto output = std::ranges::find(record.outputs, item.output_name, &RunOutput::name);
        if (output == record.outputs.end()) return fail_named(Code::UnknownChangeItemOutput, item.output_name);
        if (auto checked = check_run_change_item(item, *output); !checked) return checked;
    }
    return {};
}

// The rules for individual references hold for each one listed, even when no output needs review;
// only the demand for captured checkpoints depends on that.
RunCheckResult check_run_checkpoint_section(const CheckpointSection& section, const TavrinRunRecord& record) {
    if (section.run_id != record.run_id) return fail(Code::CheckpointSectionRunMismatch);
    if (!matches_record(section.tavrin, record)) return fail(Code::CheckpointSectionTavrinMismatch);
    for (const auto& ref : section.checkpoints) {
        const std::uint8_t kind = ref.checkpoint_kind;
        if (kind != kRunCheckpointKind) return fail(Code::UnexpectedCheckpointKind, kind);
        if (is_blank(ref.checkpoint_id)) return fail(Code::BlankCheckpointId, kind);
        if (is_blank(ref.audit_ref)) return fail(Code::BlankAuditRef, kind);
        // Unless the section allows it, a post-run mark is accepted only on a reference of phase
        // 0. A marked reference of phase 1 is refused.
        if (!section.post_run_marks_allowed && ref.post_run_mark && ref.phase != kBeforeRun) {
            return fail(Code::PostRunMarkNotAllowed, kind);
        }
    }
    if (!any_needs_review(record.outputs)) return {};
    // One captured reference is needed from each side of the run. Two captured ones of phase 0
    // still fail, with MissingAfterCheckpoint.
    if (!has_captured(section.checkpoints, kBeforeRun)) return fail(Code::MissingBeforeCheckpoint);
    if (!has_captured(section.checkpoints, kAfterRun)) return fail(Code::MissingAfterCheckpoint);
    return {};
}

RunCheckResult check_tavrin_run(const TavrinRunRecord& record) {
    // The record check has to come first: it guarantees the version pin and the outputs that the
    // section checks rely on. Its error is kept inside the runtime error, so the precise cause is
    // not lost.
    if (auto valid = check_tavrin_run_record(record); !valid) {
        TavrinRuntimeError error = TavrinRuntimeError::of(Code::InvalidRunRecord);
        error.record_error = valid.error();
        return std::unexpected(std::move(error));
    }
    // The record check has already refused empty outputs, so an empty produced list would also
    // fail the comparison below; testing it here gives it an error of its own.
    if (record.produced_outputs.empty()) return fail(Code::NoProducedOutputs);
    if (record.produced_outputs != record.outputs) return fail(Code::ProducedOutputsMismatch);
    const bool reviewed = any_needs_review(record.outputs);
    // A review section that is present is checked even if nothing needs review. Its absence is an
    // error only when something does.
    if (record.review_section) {
        if (auto checked = check_run_review_section(*record.review_section, record); !checked) return checked;
    } else if (reviewed) {
        return fail(Code::MissingReviewSection);
    }
    // Packet references and the checkpoint section are required, and the section examined, only
    // for a run with reviewed outputs.
    if (!reviewed) return {};
    if (record.review_packet_refs.empty()) return fail(Code::MissingReviewPacketRef);
    if (!record.checkpoint_section) return fail(Code::MissingCheckpointSection);
    return check_run_checkpoint_section(*record.checkpoint_section, record);
}

}  // namespace tavrins::contracts
