// How teamwork's refusals reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/teamwork/error.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// notFound for an unknown bundle or device, gateBlocked for every other
// case; neither carries what failed.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const teamwork::TeamworkError& error);

}  // namespace tavrins::runtime
