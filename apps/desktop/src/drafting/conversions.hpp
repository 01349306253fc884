// Between the drafting records of the page and the drafting module's own:
// the checks a request must pass before any drafting runs, and the way back.
// Every refusal is `gateBlocked` or `forbidden` without a message; the first
// failing check wins.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafting/records.hpp"
#include "tavrins/drafting/artifact.hpp"
#include "tavrins/drafting/docx_export.hpp"
#include "tavrins/drafting/docx_reader.hpp"
#include "tavrins/drafting/form.hpp"
#include "tavrins/drafting/generation.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::drafting {

// Admits exactly the built-in sample sources: the one document
// "source-doc-1" and the two chunks, in either order, the in-scope one in
// `workspace_id`. Byte comparisons throughout.
[[nodiscard]] wire::CommandResult<void> check_draft_sample_sources(const DraftGenerationRequestDto& request,
                                                                   std::string_view workspace_id);

// A whole number of milliseconds no larger than 2^63 in magnitude, as a
// signed 64-bit count; 2^63 itself saturates to the largest one.
[[nodiscard]] std::optional<std::int64_t> whole_unix_millis(double millis);

// Parses the version, then checks the time; moves everything else.
[[nodiscard]] wire::CommandResult<tavrins::drafting::DraftGenerationRequest> draft_request_from_dto(
    DraftGenerationRequestDto request, std::string workspace_id);

[[nodiscard]] DraftProvenanceDto draft_provenance_to_dto(tavrins::drafting::DraftProvenance provenance);
[[nodiscard]] DraftSectionDto draft_section_to_dto(tavrins::drafting::DraftSection section);
[[nodiscard]] OpenFactDto open_fact_to_dto(tavrins::drafting::OpenFact fact);
[[nodiscard]] DraftArtifactDto draft_artifact_to_dto(tavrins::drafting::DraftArtifact artifact);
[[nodiscard]] DraftGenerationAuditEventDto draft_audit_event_to_dto(tavrins::drafting::DraftGenerationAuditEvent event);
[[nodiscard]] DraftGenerationOutcomeDto draft_outcome_to_dto(tavrins::drafting::DraftGenerationOutcome outcome);

// A blank identity or no sections: gateBlocked; flags other than review
// required, no canonical write and local only: forbidden; then the sections
// in order, then the provenance. The workspace id is the caller's to check.
[[nodiscard]] wire::CommandResult<tavrins::drafting::DraftArtifact> draft_artifact_from_dto(DraftArtifactDto artifact);
[[nodiscard]] wire::CommandResult<tavrins::drafting::DraftSection> draft_section_from_dto(DraftSectionDto section);
[[nodiscard]] wire::CommandResult<tavrins::drafting::DraftProvenance> draft_provenance_from_dto(
    DraftProvenanceDto provenance);

// A sureness that is present, finite and within 0 to 1 on the narrowed
// value, and an item id that is not blank.
[[nodiscard]] wire::CommandResult<tavrins::drafting::CriticalOutputCheck> critical_output_check_from_dto(
    CriticalOutputCheckDto check);
[[nodiscard]] wire::CommandResult<tavrins::drafting::FormValidationContext> form_validation_context_from_dto(
    FormValidationContextDto context);

[[nodiscard]] std::vector<FormReportItemDto> form_report_items_to_dto(
    std::vector<tavrins::drafting::FormReportItem> items);

// One record per part, in order; a length of 4294967295 or more is given as
// 4294967295.
[[nodiscard]] std::vector<DraftDocxPartDto> docx_parts_to_dto(const std::vector<tavrins::drafting::DocxPart>& parts);

// Field for field; the counts are carried, not recounted.
[[nodiscard]] ParagraphChangeDto paragraph_change_to_dto(tavrins::drafting::ParagraphChange change);
[[nodiscard]] DraftReimportDiffDto reimport_diff_to_dto(tavrins::drafting::ReimportDiff diff);
[[nodiscard]] DocxLeftOutDto docx_left_out_to_dto(const tavrins::drafting::DocxLeftOut& left_out);

}  // namespace tavrins::app::drafting
