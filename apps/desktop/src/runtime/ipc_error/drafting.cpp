/*
 * Carries drafting's refusals over to the page, the generation error by casting its kind and the
 * reimport error as a blocked gate with a text.
 */
#include "runtime/ipc_error/drafting.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

static_assert(static_cast<int>(drafting::DraftGenerationError::Kind::UnknownSectionSpec) ==
              static_cast<int>(wire::DraftGenerationErrorDto::Kind::UnknownSectionSpec));

IpcErrorDto into_ipc_error(drafting::DraftGenerationError error) {
    return IpcErrorDto::draft_generation(
        {static_cast<wire::DraftGenerationErrorDto::Kind>(error.kind), std::move(error.value)});
}

IpcErrorDto into_ipc_error(const drafting::ReimportDiffError& error) {
    // Filled in member by member because `gate_blocked()` is called without a message elsewhere,
    // and this refusal has one to show.
    return {IpcErrorDto::Kind::GateBlocked, drafting::describe(error), std::nullopt};
}

}  // namespace tavrins::runtime
