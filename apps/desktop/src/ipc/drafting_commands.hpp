// The drafting commands: ground authored brief sections into a draft
// artifact, and check a draft against the brief's formal gate. Both are
// local and deterministic and write nothing. Their records are the drafting
// area's own (drafting/records.hpp).
#pragma once

#include <vector>

#include "drafting/records.hpp"
#include "ipc/command.hpp"

namespace tavrins::ipc {

CommandResult<drafting::DraftGenerationOutcomeDto> draft_generate(runtime::AppRuntime& runtime,
                                                                  drafting::DraftGenerateReq req);
CommandResult<drafting::FormReportDto> draft_validate_form(runtime::AppRuntime& runtime,
                                                           drafting::DraftValidateFormReq req);

std::vector<CommandBinding> drafting_commands();

}  // namespace tavrins::ipc
