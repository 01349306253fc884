// The contract of a tavrin run: the plan a caller intends to run and its
// dry-run gate, the record a finished run leaves, and the checks that record
// must pass before its output may be staged for review. All checks are pure
// and return the first failure in their stated order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/contracts/tavrin_definition.hpp"

namespace tavrins::contracts {

struct InputBinding {
    std::string name;
    std::string digest;
    bool operator==(const InputBinding&) const = default;
};

struct CapabilityGrant {
    std::string label;
    std::uint8_t scope = 0;
    std::uint8_t access = 0;
    std::uint8_t granted = 0;  // 1: granted
    std::uint8_t kind = 0;
};

struct TavrinRunPlan {
    std::string workspace_id;
    std::string thread_id;
    std::string device_id;
    std::uint64_t plan_revision = 1;
    std::vector<InputBinding> inputs;
    std::vector<TavrinCapability> required_capabilities;
    std::vector<CapabilityGrant> capability_grants;
    std::optional<TavrinVersionRef> tavrin;
    bool may_emit_review_packet = false;
    bool may_apply_review_packet = false;
    bool apply_approved = false;
    std::uint8_t mode = 0;  // 3: dry run
};

struct TavrinRunRecordError {
    enum class Code : std::uint8_t {
        MissingVersionPin,
        NoRecordInputs,
        NoRecordOutputs,
        BlankRecordInput,
        BlankRecordOutput,
        BlankBindingReference,  // binding_name
        BlankExtractorField,
        MissingCheckpointIds,
        MissingAuditRefs,
        MissingSignoffs,
        MissingRunChecks,
    };
    Code code = Code::MissingVersionPin;
    std::string binding_name;
    bool operator==(const TavrinRunRecordError&) const = default;
};

struct TavrinRuntimeError {
    // Numbered in declaration order; 34 is not produced by any check.
    enum class Code : std::uint8_t {
        MissingTavrinRef = 0,
        NotDryRunMode,  // value: the plan's mode
        NoRunInputs,
        BlankRunInput,
        CapabilityNotGranted,  // value: the capability's kind
        ApplyWithoutApproval,
        InvalidRunRecord,  // record_error
        NoProducedOutputs,
        ProducedOutputsMismatch,
        MissingReviewSection,
        ReviewSectionRunMismatch,
        ReviewSectionTavrinMismatch,
        NoChangeItems,
        UnknownChangeItemOutput,  // text: the item's output name
        BlankChangeItemOutput,
        BlankChangeItemDigest,  // text from here to 23: the item's output name
        ChangeItemMaterialityMismatch,
        MissingReviewEvidence,
        MissingEvidence,
        MissingItemChecks,
        ForbiddenReviewMode,
        DirectWriteClaimed,
        BlankEvidenceEntry,
        BlankItemCheck,
        MissingReviewPacketRef,
        MissingCheckpointSection,
        CheckpointSectionRunMismatch,
        CheckpointSectionTavrinMismatch,
        MissingBeforeCheckpoint,
        MissingAfterCheckpoint,
        UnexpectedCheckpointKind,  // value: the checkpoint kind, for 30 to 33
        BlankCheckpointId,
        BlankAuditRef,
        PostRunMarkNotAllowed,
        Store = 35,  // text
    };
    Code code = Code::MissingTavrinRef;
    std::uint8_t value = 0;
    std::string text;
    TavrinRunRecordError record_error;

    static TavrinRuntimeError of(Code code, std::uint8_t value = 0) { return {code, value, {}, {}}; }
    static TavrinRuntimeError named(Code code, std::string text) { return {code, 0, std::move(text), {}}; }
    bool operator==(const TavrinRuntimeError&) const = default;
};

using RunCheckResult = std::expected<void, TavrinRuntimeError>;

// The gate before a dry run: a tavrin reference, dry-run mode, non-blank
// inputs, no apply without approval, and a grant for each required
// capability (granted, same kind, scope and access, a non-blank label).
[[nodiscard]] RunCheckResult classify_tavrin_dry_run(const TavrinRunPlan& plan);

// ---------------------------------------------------------- run record ---

// Materiality 2 needs no review; 0 and 1 do, 0 being the stricter.
struct RunOutput {
    std::string name;
    std::string digest;
    std::uint8_t materiality = 0;
    bool operator==(const RunOutput&) const = default;
};

[[nodiscard]] bool needs_review(const RunOutput& output);

enum class TavrinRunState : std::uint8_t { Queued, Running, Completed, Failed, Cancelled };

// "Queued", "Running", "Completed", "Failed", "Cancelled".
[[nodiscard]] std::string_view tavrin_run_state_name(TavrinRunState state);

struct ReferenceBinding {
    std::string name;
    std::string reference;
};
struct ExtractorRecord {
    std::string kind;
    std::string name;
    std::string version;
};
struct SignoffRecord {
    std::string note;
    std::uint64_t sequence = 0;
    bool recorded = false;
};
struct RunCheck {
    std::string name;
    bool passed = false;
    bool required = false;
};
// Evidence a change item rests on (not the review packet's own references).
struct RunEvidenceRef {
    std::string id;
    std::string label;
    std::string digest;
};

struct ChangeItem {
    std::string output_name;
    std::string digest;
    std::vector<RunEvidenceRef> evidence;
    std::vector<RunCheck> checks;
    std::optional<std::string> review_packet_ref;
    bool direct_write = false;
    std::uint8_t materiality = 0;
    std::uint8_t review_mode = 0;  // 4 is forbidden for an output that needs review
};

struct ReviewSection {
    TavrinVersionRef tavrin;
    std::string run_id;
    std::vector<ChangeItem> change_items;
};

struct CheckpointRef {
    std::string checkpoint_id;
    std::string audit_ref;
    std::uint8_t phase = 0;  // 0 before the run, 1 after it
    bool captured = false;
    bool post_run_mark = false;
    std::uint8_t checkpoint_kind = 0;
};

struct CheckpointSection {
    TavrinVersionRef tavrin;
    std::string run_id;
    std::vector<CheckpointRef> checkpoints;
    bool post_run_marks_allowed = false;
};

struct TavrinRunRecord {
    std::string run_id;
    std::string tavrin_id;
    std::optional<SemanticVersion> version_pin;
    TavrinRunState state = TavrinRunState::Queued;
    std::vector<InputBinding> inputs;
    std::vector<RunOutput> outputs;
    std::vector<RunOutput> produced_outputs;
    std::vector<ReferenceBinding> reference_bindings;
    std::vector<ExtractorRecord> extractors;
    std::vector<SignoffRecord> signoffs;
    std::vector<RunCheck> checks;
    std::vector<std::string> checkpoint_ids;
    std::vector<std::string> audit_refs;
    std::vector<std::string> review_packet_refs;
    std::optional<ReviewSection> review_section;
    std::optional<CheckpointSection> checkpoint_section;
};

[[nodiscard]] std::expected<void, TavrinRunRecordError> check_tavrin_run_record(const TavrinRunRecord& record);
[[nodiscard]] RunCheckResult check_run_change_item(const ChangeItem& item, const RunOutput& output);
[[nodiscard]] RunCheckResult check_run_review_section(const ReviewSection& section, const TavrinRunRecord& record);
[[nodiscard]] RunCheckResult check_run_checkpoint_section(const CheckpointSection& section,
                                                          const TavrinRunRecord& record);

// The record, its produced outputs, then its review section, review packet
// references and checkpoint section where an output needs review. Only
// reads: the same record always gives the same answer.
[[nodiscard]] RunCheckResult check_tavrin_run(const TavrinRunRecord& record);

}  // namespace tavrins::contracts
