// The drafting commands: ground authored brief sections into a draft
// artifact, check a draft against the brief's formal gate, export it as a
// document and stage an edited copy for review. All are local and
// deterministic; only the re-import writes, one review packet row. Their records are the drafting
// area's own (drafting/records.hpp).
#pragma once

#include <vector>

#include "drafting/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::app::drafting {

wire::CommandResult<drafting::DraftGenerationOutcomeDto> draft_generate(runtime::AppRuntime& runtime,
                                                                        drafting::DraftGenerateReq req);
wire::CommandResult<drafting::FormReportDto> draft_validate_form(runtime::AppRuntime& runtime,
                                                                 drafting::DraftValidateFormReq req);

// The brief as a deterministic .docx, returned as Base64; nothing is written.
wire::CommandResult<drafting::DraftExportDocxResp> draft_export_docx(runtime::AppRuntime& runtime,
                                                                     drafting::DraftExportDocxReq req);
// An edited export read back, diffed against the artifact's paragraphs and
// staged as one review packet; the workspace's files are not touched.
wire::CommandResult<drafting::DraftReimportDocxResp> draft_reimport_docx(runtime::AppRuntime& runtime,
                                                                         drafting::DraftReimportDocxReq req);

std::vector<ipc::CommandBinding> drafting_commands();

}  // namespace tavrins::app::drafting
