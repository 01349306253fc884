// What versioning needs to know of a workspace's row, so that it does not
// depend on the workspace store: callers fill it from their `WorkspaceRecord`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::versioning {

struct WorkspaceCheckpointContext {
    std::string workspace_id;
    std::filesystem::path managed_path;  // the canonical managed source folder
    std::string initial_checkpoint_id;
    std::string current_checkpoint_id;  // the initial one when the payload names none
};

// The wall clock in Unix milliseconds, or the internal error the clock gives
// (before the epoch, out of range). Injected so that callers pass the
// runtime's clock and tests can pin time.
using UnixMillisClock = std::function<std::expected<std::int64_t, wire::IpcErrorDto>()>;

}  // namespace tavrins::versioning
