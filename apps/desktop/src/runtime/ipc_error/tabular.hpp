// How the tabular runtime's refusals reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/tabular/operations.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// A verdict word that is none: gateBlocked; an unknown column or cell:
// notFound.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const tabular::TabularError& error);

}  // namespace tavrins::runtime
