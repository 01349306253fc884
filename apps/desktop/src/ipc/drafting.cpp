/*
 * Answers two drafting calls, one that generates a draft and one that checks a draft's form, and
 * binds both to their command names. Each call first confirms that the workspace row loads, then
 * turns the wire records into domain values, runs the drafting function and converts the result
 * back. The first step that fails ends the call with its error, so later steps only see values
 * that passed.
 */
#include "drafting/conversions.hpp"
#include "ipc/drafting_commands.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/tavrins/drafting_form.hpp"
#include "tavrins/tavrins/drafting_generation.hpp"
#include "tavrins/tavrins/drafting_skeleton.hpp"

namespace tavrins::ipc {
namespace {

using wire::IpcErrorDto;

// The kind crosses by its number, so both Kind enums must keep the same order.
wire::DraftGenerationErrorDto draft_generation_error_to_dto(drafting::DraftGenerationError error) {
    return {static_cast<wire::DraftGenerationErrorDto::Kind>(error.kind), std::move(error.value)};
}

// Stops the build when this enumerator's number differs between the enums, since the cast above
// would then report another kind.
static_assert(static_cast<int>(drafting::DraftGenerationError::Kind::UnknownSectionSpec) ==
              static_cast<int>(wire::DraftGenerationErrorDto::Kind::UnknownSectionSpec));

}  // namespace

CommandResult<drafting::DraftGenerationOutcomeDto> draft_generate(runtime::AppRuntime& runtime,
                                                                  drafting::DraftGenerateReq req) {
    // The row only has to exist: drafting reads nothing of the workspace.
    if (auto row = runtime::load_workspace_row(runtime, req.workspace_id); !row) {
        return std::unexpected(std::move(row.error()));
    }
    // Must run before the conversion below, which moves both the request and the workspace id out
    // of req.
    if (auto sources = drafting::check_draft_sample_sources(req.request, req.workspace_id); !sources) {
        return std::unexpected(std::move(sources.error()));
    }
    auto request = drafting::draft_request_from_dto(std::move(req.request), std::move(req.workspace_id));
    if (!request) return std::unexpected(std::move(request.error()));
    auto outcome = drafting::generate_draft(std::move(*request));
    // Generation fails with its own error type, which has to be wrapped; the errors above are
    // passed on as they are.
    if (!outcome)
        return std::unexpected(
            IpcErrorDto::draft_generation(draft_generation_error_to_dto(std::move(outcome.error()))));
    return drafting::draft_outcome_to_dto(std::move(*outcome));
}

CommandResult<drafting::FormReportDto> draft_validate_form(runtime::AppRuntime& runtime,
                                                           drafting::DraftValidateFormReq req) {
    if (auto row = runtime::load_workspace_row(runtime, req.workspace_id); !row) {
        return std::unexpected(std::move(row.error()));
    }
    // A draft of another workspace is refused before anything in it is read.
    if (req.artifact.workspace_id != req.workspace_id) return std::unexpected(IpcErrorDto::forbidden());
    auto artifact = drafting::draft_artifact_from_dto(std::move(req.artifact));
    if (!artifact) return std::unexpected(std::move(artifact.error()));
    auto context = drafting::form_validation_context_from_dto(std::move(req.context));
    if (!context) return std::unexpected(std::move(context.error()));

    auto report = drafting::validate_draft_form(*artifact, drafting::zpo_schriftsatz_skeleton(), *context);
    // Success only means that the check ran: a draft that may not be exported also gets it, with
    // export_allowed false.
    return drafting::FormReportDto{drafting::form_report_items_to_dto(std::move(report.items)), report.export_allowed,
                                   wire::UiStateDto::Success};
}

std::vector<CommandBinding> drafting_commands() {
    return {
        bind<&draft_generate>("draft_generate"),
        bind<&draft_validate_form>("draft_validate_form"),
    };
}

}  // namespace tavrins::ipc
