// How the versioning store's failures and refusals reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Internal, "versioning error: {}" around the error's message.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const versioning::VersioningError& error);

// A failed opening of the store root's versioning store at start-up:
// internal, "versioning init: {}" around the error's message.
[[nodiscard]] wire::IpcErrorDto into_start_up_error(const versioning::VersioningError& error);

// A refused review path is forbidden, a blank checkpoint reference
// gateBlocked; neither carries a message.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(versioning::VersioningRefusal refusal);

// A store failure as any versioning error, the clock's as any platform error.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const versioning::LocalCheckpointError& error);

}  // namespace tavrins::runtime
