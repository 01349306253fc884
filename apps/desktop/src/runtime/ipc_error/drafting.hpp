// How drafting's refusals reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/drafting/generation.hpp"
#include "tavrins/drafting/reimport_diff.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// draftGeneration, carrying the refusal's kind and the task type or section
// id it names.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(drafting::DraftGenerationError error);

// gateBlocked, with a text that says the document is too long to compare and
// gives its paragraph count.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const drafting::ReimportDiffError& error);

}  // namespace tavrins::runtime
