// What versioning needs to know of a workspace's row, so that it does not
// depend on the workspace store: callers fill it from their `WorkspaceRecord`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tavrins/platform/error.hpp"

namespace tavrins::versioning {

struct WorkspaceCheckpointContext {
    std::string workspace_id;
    std::filesystem::path managed_path;  // the canonical managed source folder
    std::string initial_checkpoint_id;
    std::string current_checkpoint_id;  // the initial one when the payload names none
};

// The wall clock in Unix milliseconds, or its failure (before the epoch).
// Injected so that the program passes `platform::now_ms` and tests can pin
// time.
using UnixMillisClock = std::function<std::expected<std::int64_t, platform::PlatformError>()>;

}  // namespace tavrins::versioning
