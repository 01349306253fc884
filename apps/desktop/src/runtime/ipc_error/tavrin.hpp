// How a tavrin run's failures reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/tavrin/fixture_run.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// A registry or runtime failure as above; a story citing a segment the
// fixture lacks: gateBlocked.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const tavrin::TavrinRunError& error);

}  // namespace tavrins::runtime
