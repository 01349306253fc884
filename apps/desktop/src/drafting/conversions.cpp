/*
 * Turns the drafting commands' wire records into the drafting module's types and back, refusing
 * bad input on the way in. Conversions toward the module that can refuse return a CommandResult
 * and stop at the first refusal; those toward the wire return plain records. Most take their
 * record by value and move its strings and lists out, so a caller hands over what it no longer
 * needs. A generate call passes check_draft_sample_sources, then draft_request_from_dto, and
 * leaves through draft_outcome_to_dto. An artifact sent in again enters through
 * draft_artifact_from_dto before it is validated, exported or compared with a re-imported file.
 * The functions share constants but no mutable state.
 */
#include "drafting/conversions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "review_packet/version_text.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::app::drafting {
namespace {

using wire::IpcErrorDto;

// Carries an enum value across by its number, with no table and no range check. Both enums must
// therefore list their variants in the same order, and a variant added to one has to be added at
// the same place in the other.
template <class To, class From>
To same_variant(From value) {
    // The step through From's underlying type is needed because a scoped enum does not convert to
    // a number by itself.
    return static_cast<To>(static_cast<std::underlying_type_t<From>>(value));
}

// The module's enums list their variants in the interface's order.
static_assert(static_cast<int>(tavrins::drafting::DraftSectionState::Accepted) ==
              static_cast<int>(DraftSectionStateDto::Accepted));
// Each of these asserts pins one variant's number: a variant inserted ahead of
// UnfilledPlaceholderSlot on one side only would shift it there and stop the build.
static_assert(static_cast<int>(tavrins::drafting::OpenFactReason::UnfilledPlaceholderSlot) ==
              static_cast<int>(OpenFactReasonDto::UnfilledPlaceholderSlot));
static_assert(static_cast<int>(tavrins::drafting::CriticalOutputKind::Currency) ==
              static_cast<int>(CriticalOutputKindDto::Currency));
static_assert(static_cast<int>(tavrins::drafting::FormSeverity::Info) == static_cast<int>(FormSeverityDto::Info));

// The one source set that check_draft_sample_sources lets through. The values are compared
// exactly, so a change here changes which generate requests are accepted.
constexpr std::string_view kSampleDocument = "source-doc-1";
constexpr std::string_view kSampleDocumentHash = "blake3:source-doc-1-before";
constexpr std::string_view kInScopeChunk = "chunk-in-scope";
constexpr std::string_view kInScopeHash = "blake3:chunk-in-scope";
constexpr std::string_view kOtherChunk = "chunk-other-workspace";
constexpr std::string_view kOtherWorkspace = "workspace-other";
constexpr std::string_view kOtherHash = "blake3:chunk-other";

}  // namespace

// Admits a request only if it names exactly the sample document and the two sample chunks, one of
// the call's workspace and one of another. It only reads the request, and draft_generate calls it
// before draft_request_from_dto moves the same strings away.
wire::CommandResult<void> check_draft_sample_sources(const DraftGenerationRequestDto& request,
                                                     std::string_view workspace_id) {
    const auto& documents = request.source_documents;
    // The count is tested first, so documents[0] is never read from an empty list.
    if (documents.size() != 1 || documents[0].document_id != kSampleDocument ||
        documents[0].content_hash != kSampleDocumentHash) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    // The workspace compared here is the one the command was called for, while the other chunk
    // below must name the fixed kOtherWorkspace.
    const auto is_in_scope = [&](const DraftSourceChunkDto& c) {
        return c.citation_id == kInScopeChunk && c.workspace_id == workspace_id && c.content_hash == kInScopeHash;
    };
    const auto is_other = [&](const DraftSourceChunkDto& c) {
        return c.citation_id == kOtherChunk && c.workspace_id == kOtherWorkspace && c.content_hash == kOtherHash;
    };
    const auto& chunks = request.source_chunks;
    // Either order passes, but both chunks must be present: the same chunk sent twice fails, since
    // the two tests ask for different citation ids.
    const bool sample = chunks.size() == 2 && ((is_in_scope(chunks[0]) && is_other(chunks[1])) ||
                                               (is_other(chunks[0]) && is_in_scope(chunks[1])));
    if (!sample) return std::unexpected(IpcErrorDto::gate_blocked());
    return {};
}

// Takes a time that arrives as a double and gives it as a whole number, or nothing for NaN,
// infinity, a fraction or a magnitude above 2^63. So 1500.0 gives 1500, and 1500.5 gives nothing.
std::optional<std::int64_t> whole_unix_millis(double millis) {
    // A double holds 2^63 exactly but not the largest signed value, 2^63 - 1, which would round up
    // to it. The bound is therefore written as the power of two.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(millis) || std::trunc(millis) != millis || std::fabs(millis) > kTwoTo63) return std::nullopt;
    // 2^63 is the one admitted value beyond the signed range; -2^63 is inside it.
    if (millis == kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    // Here the value is whole and lies from -2^63 up to but not including 2^63, so the cast is
    // defined; outside that range it would be undefined behaviour.
    return static_cast<std::int64_t>(millis);
}

// The version and the time are checked before anything is moved; a bad version passes on the
// parser's own error, a bad time is gateBlocked. The workspace id is the caller's argument, and
// chunks, documents and sections keep their order.
wire::CommandResult<tavrins::drafting::DraftGenerationRequest> draft_request_from_dto(DraftGenerationRequestDto request,
                                                                                      std::string workspace_id) {
    auto version = review_packet::parse_semver_text(request.tavrin_version);
    if (!version) return std::unexpected(std::move(version.error()));
    const auto created = whole_unix_millis(request.created_at_unix_millis);
    if (!created) return std::unexpected(IpcErrorDto::gate_blocked());

    tavrins::drafting::DraftGenerationRequest out;
    out.workspace_id = std::move(workspace_id);
    out.task_type = std::move(request.task_type);
    out.tavrin_id = std::move(request.tavrin_id);
    out.prompt_version = std::move(request.prompt_version);
    out.model_id = std::move(request.model_id);
    out.source_chunks.reserve(request.source_chunks.size());
    for (auto& c : request.source_chunks) {
        // Filled by position: the three strings have one type, so swapping two of them would still
        // compile.
        out.source_chunks.push_back({std::move(c.citation_id), std::move(c.workspace_id), std::move(c.content_hash)});
    }
    out.source_documents.reserve(request.source_documents.size());
    for (auto& d : request.source_documents) {
        out.source_documents.push_back({std::move(d.document_id), std::move(d.content_hash)});
    }
    out.sections.reserve(request.sections.size());
    for (auto& s : request.sections) {
        out.sections.push_back({std::move(s.section_id), std::move(s.text), std::move(s.requirement),
                                std::move(s.requested_citations), s.contains_uncited_statute_claim});
    }
    out.created_at_unix_millis = *created;
    out.tavrin_version = std::move(*version);
    return out;
}

// The version travels as text and is parsed again by draft_provenance_from_dto when the artifact
// comes back.
DraftProvenanceDto draft_provenance_to_dto(tavrins::drafting::DraftProvenance provenance) {
    return {std::move(provenance.tavrin_id), provenance.tavrin_version.to_string(),
            std::move(provenance.prompt_version), std::move(provenance.model_id)};
}

DraftSectionDto draft_section_to_dto(tavrins::drafting::DraftSection section) {
    return {std::move(section.section_id), std::move(section.text), std::move(section.citations),
            std::move(section.requirement), same_variant<DraftSectionStateDto>(section.state)};
}

OpenFactDto open_fact_to_dto(tavrins::drafting::OpenFact fact) {
    return {std::move(fact.section_id), same_variant<OpenFactReasonDto>(fact.reason), std::move(fact.dropped_citations),
            std::move(fact.missing_slots)};
}

// The three flags are copied as the module set them. draft_artifact_from_dto accepts only one
// combination of them, so an artifact with any other could be sent out but not taken back.
DraftArtifactDto draft_artifact_to_dto(tavrins::drafting::DraftArtifact artifact) {
    DraftArtifactDto out;
    out.artifact_id = std::move(artifact.artifact_id);
    out.workspace_id = std::move(artifact.workspace_id);
    out.sections.reserve(artifact.sections.size());
    for (auto& s : artifact.sections) out.sections.push_back(draft_section_to_dto(std::move(s)));
    out.open_facts.reserve(artifact.open_facts.size());
    for (auto& f : artifact.open_facts) out.open_facts.push_back(open_fact_to_dto(std::move(f)));
    out.provenance = draft_provenance_to_dto(std::move(artifact.provenance));
    out.review_packet_required = artifact.review_packet_required;
    out.canonical_write_attempted = artifact.canonical_write_attempted;
    out.local_only = artifact.local_only;
    return out;
}

// The time becomes a double, which is exact for whole numbers up to 2^53; beyond that,
// neighbouring values can round to the same one.
DraftGenerationAuditEventDto draft_audit_event_to_dto(tavrins::drafting::DraftGenerationAuditEvent event) {
    return {std::move(event.audit_ref), static_cast<double>(event.at_unix_millis),
            draft_provenance_to_dto(std::move(event.provenance)), std::move(event.gate_results),
            event.egress_attempted};
}

// The flags stand twice in the answer, at its top and inside the artifact, and both come from the
// same source. They are read before the artifact is moved away. The state is a plain Success
// because draft_generate returns a failed generation as an error before this call.
DraftGenerationOutcomeDto draft_outcome_to_dto(tavrins::drafting::DraftGenerationOutcome outcome) {
    DraftGenerationOutcomeDto out;
    out.review_packet_required = outcome.artifact.review_packet_required;
    out.canonical_write_attempted = outcome.artifact.canonical_write_attempted;
    out.local_only = outcome.artifact.local_only;
    out.artifact = draft_artifact_to_dto(std::move(outcome.artifact));
    out.source_hash_checks.reserve(outcome.source_hash_checks.size());
    for (auto& c : outcome.source_hash_checks) {
        out.source_hash_checks.push_back({std::move(c.document_id), std::move(c.before_hash), std::move(c.after_hash)});
    }
    out.audit_event = draft_audit_event_to_dto(std::move(outcome.audit_event));
    out.ui_state = wire::UiStateDto::Success;
    return out;
}

// Only a blank section id is refused; text, citations and requirement pass as they are, even when
// empty.
wire::CommandResult<tavrins::drafting::DraftSection> draft_section_from_dto(DraftSectionDto section) {
    if (platform::is_blank(section.section_id)) return std::unexpected(IpcErrorDto::gate_blocked());
    return tavrins::drafting::DraftSection{std::move(section.section_id), std::move(section.text),
                                           std::move(section.citations), std::move(section.requirement),
                                           same_variant<tavrins::drafting::DraftSectionState>(section.state)};
}

// All four texts are tested for blankness before the version is parsed, so a blank version is
// gateBlocked like the other three and does not reach the parser.
wire::CommandResult<tavrins::drafting::DraftProvenance> draft_provenance_from_dto(DraftProvenanceDto provenance) {
    for (const std::string* text :
         {&provenance.tavrin_id, &provenance.tavrin_version, &provenance.prompt_version, &provenance.model_id}) {
        if (platform::is_blank(*text)) return std::unexpected(IpcErrorDto::gate_blocked());
    }
    auto version = review_packet::parse_semver_text(provenance.tavrin_version);
    if (!version) return std::unexpected(std::move(version.error()));
    return tavrins::drafting::DraftProvenance{std::move(provenance.tavrin_id), std::move(*version),
                                              std::move(provenance.prompt_version), std::move(provenance.model_id)};
}

// Rebuilds an artifact that a caller sent in. It does not compare the workspace id with the
// call's; checked_artifact and draft_validate_form do that first, and a new caller must too. A
// missing id or an empty section list is gateBlocked, wrong flags are forbidden.
wire::CommandResult<tavrins::drafting::DraftArtifact> draft_artifact_from_dto(DraftArtifactDto artifact) {
    if (platform::is_blank(artifact.artifact_id) || artifact.sections.empty()) {
        return std::unexpected(IpcErrorDto::gate_blocked());
    }
    // One flag off its expected value is enough to refuse: a draft must be local, need a review
    // packet and have attempted no canonical write.
    if (artifact.canonical_write_attempted || !artifact.local_only || !artifact.review_packet_required) {
        return std::unexpected(IpcErrorDto::forbidden());
    }
    tavrins::drafting::DraftArtifact out;
    out.sections.reserve(artifact.sections.size());
    // The first bad section refuses the whole artifact. The sections already moved are dropped
    // with the local copy, so no partial artifact gets out.
    for (auto& s : artifact.sections) {
        auto section = draft_section_from_dto(std::move(s));
        if (!section) return std::unexpected(std::move(section.error()));
        out.sections.push_back(std::move(*section));
    }
    // Open facts are taken as they come, even for sections the artifact lacks.
    out.open_facts.reserve(artifact.open_facts.size());
    for (auto& f : artifact.open_facts) {
        out.open_facts.push_back({std::move(f.section_id), same_variant<tavrins::drafting::OpenFactReason>(f.reason),
                                  std::move(f.dropped_citations), std::move(f.missing_slots)});
    }
    auto provenance = draft_provenance_from_dto(std::move(artifact.provenance));
    if (!provenance) return std::unexpected(std::move(provenance.error()));
    out.artifact_id = std::move(artifact.artifact_id);
    out.workspace_id = std::move(artifact.workspace_id);
    out.provenance = std::move(*provenance);
    // Written as constants because the flag check above has let only these three values through.
    out.review_packet_required = true;
    out.canonical_write_attempted = false;
    out.local_only = true;
    return out;
}

// A missing sureness is refused, not read as 0. Both ends of the range count: 0.0 and 1.0 pass,
// 1.5 does not. The provenance anchor is passed on unchecked.
wire::CommandResult<tavrins::drafting::CriticalOutputCheck> critical_output_check_from_dto(
    CriticalOutputCheckDto check) {
    if (!check.model_sureness || platform::is_blank(check.item_id)) return std::unexpected(IpcErrorDto::gate_blocked());
    const float sureness = *check.model_sureness;
    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // slip through the range.
    if (!std::isfinite(sureness) || sureness < 0.0F || sureness > 1.0F)
        return std::unexpected(IpcErrorDto::gate_blocked());
    return tavrins::drafting::CriticalOutputCheck{std::move(check.item_id),
                                                  same_variant<tavrins::drafting::CriticalOutputKind>(check.kind),
                                                  std::move(check.provenance_anchor), sureness, check.human_checked};
}

// One bad check refuses the whole context, while an empty list is accepted and gives a context
// without critical outputs.
wire::CommandResult<tavrins::drafting::FormValidationContext> form_validation_context_from_dto(
    FormValidationContextDto context) {
    // The three answers are filled by position and share a type, so their order must follow the
    // module's struct.
    tavrins::drafting::FormValidationContext out{
        context.efiling_ready, context.kschg_deadline_checked, context.arbgg_cost_rule_checked, {}};
    out.critical_outputs.reserve(context.critical_outputs.size());
    for (auto& c : context.critical_outputs) {
        auto check = critical_output_check_from_dto(std::move(c));
        if (!check) return std::unexpected(std::move(check.error()));
        out.critical_outputs.push_back(std::move(*check));
    }
    return out;
}

std::vector<FormReportItemDto> form_report_items_to_dto(std::vector<tavrins::drafting::FormReportItem> items) {
    std::vector<FormReportItemDto> out;
    out.reserve(items.size());
    for (auto& item : items) {
        out.push_back({std::string(item.gate_id), same_variant<FormSeverityDto>(item.severity), std::move(item.slot),
                       std::move(item.message)});
    }
    return out;
}

// Lists each part's path and byte length, not its content; draft_export_docx sends the bytes
// separately, inside the Base64 container.
std::vector<DraftDocxPartDto> docx_parts_to_dto(const std::vector<tavrins::drafting::DocxPart>& parts) {
    constexpr std::uint64_t kMaxLength = 0xFFFFFFFF;
    std::vector<DraftDocxPartDto> out;
    out.reserve(parts.size());
    for (const tavrins::drafting::DocxPart& part : parts) {
        // The length is capped before it is narrowed: 4294967296 bytes would wrap to 0 in 32 bits,
        // but is reported as 4294967295.
        out.push_back({part.path, static_cast<std::uint32_t>(std::min<std::uint64_t>(part.bytes.size(), kMaxLength))});
    }
    return out;
}

static_assert(static_cast<int>(tavrins::drafting::ParagraphChangeKind::Removed) ==
              static_cast<int>(ParagraphChangeKindDto::Removed));

ParagraphChangeDto paragraph_change_to_dto(tavrins::drafting::ParagraphChange change) {
    return {same_variant<ParagraphChangeKindDto>(change.kind),
            std::move(change.exported_text),
            std::move(change.imported_text),
            std::move(change.exported_section_id),
            std::move(change.carried_citations),
            change.keeps_open_facts,
            change.reanchor_gap};
}

// Takes the diff over, so draft_reimport_docx calls it last, after staging has read the changes.
// The list holds the unchanged paragraphs too: five changes with unchanged at 5 mean that nothing
// was edited, added or removed.
DraftReimportDiffDto reimport_diff_to_dto(tavrins::drafting::ReimportDiff diff) {
    DraftReimportDiffDto out;
    out.changes.reserve(diff.changes.size());
    for (tavrins::drafting::ParagraphChange& change : diff.changes)
        out.changes.push_back(paragraph_change_to_dto(std::move(change)));
    // The counters are copied, not counted again from the list, so they are only as right as the
    // diff that came in.
    out.unchanged = diff.unchanged;
    out.edited = diff.edited;
    out.added = diff.added;
    out.removed = diff.removed;
    out.gap_count = diff.gap_count;
    out.local_only = diff.local_only;
    out.canonical_write_attempted = diff.canonical_write_attempted;
    return out;
}

// The fields are set by name, which keeps entries of like type from being swapped unnoticed. The
// names must follow the order in which DocxLeftOutDto declares them, or the code does not compile.
DocxLeftOutDto docx_left_out_to_dto(const tavrins::drafting::DocxLeftOut& left_out) {
    return {.comments = left_out.comments,
            .footnotes = left_out.footnotes,
            .endnotes = left_out.endnotes,
            .headers = left_out.headers,
            .footers = left_out.footers,
            .pictures = left_out.pictures,
            .charts = left_out.charts,
            .equations = left_out.equations,
            .symbols = left_out.symbols,
            .embedded_documents = left_out.embedded_documents,
            .tracked_changes = left_out.tracked_changes,
            .diagrams = left_out.diagrams};
}

}  // namespace tavrins::app::drafting
