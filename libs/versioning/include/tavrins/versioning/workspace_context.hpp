// What versioning needs to know of a workspace's row, so that it does not
// depend on the workspace store: callers fill it from their `WorkspaceRecord`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "tavrins/platform/clock.hpp"

namespace tavrins::versioning {

struct WorkspaceCheckpointContext {
    std::string workspace_id;
    std::filesystem::path managed_path;  // the canonical managed source folder
    std::string initial_checkpoint_id;
    std::string current_checkpoint_id;  // the initial one when the payload names none
};

// The clock's failure (before the epoch, out of range), as `platform::now_ms`
// reports it.
using ClockFailure = decltype(platform::now_ms())::error_type;

// The wall clock in Unix milliseconds. Injected so that the program passes
// `platform::now_ms` and tests can pin time.
using UnixMillisClock = std::function<std::expected<std::int64_t, ClockFailure>()>;

}  // namespace tavrins::versioning
