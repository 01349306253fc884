// How a versioning failure reaches the page. Commands and the library's own
// command-facing operations (local checkpoints, reference resolution) report
// through this one conversion, so the text never drifts between them.
#pragma once

#include "tavrins/versioning/error.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::versioning {

// Internal, "versioning error: {}" around the error's message.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const VersioningError& error);

}  // namespace tavrins::versioning
