// How the operating system layer's failures and a desktop program's launch reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/platform/error.hpp"
#include "tavrins/platform/launcher.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Internal, with the operating system layer's own text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const platform::PlatformError& error);

// Internal, "{what}: {that text}", like the system's own errors (os.hpp).
[[nodiscard]] wire::IpcErrorDto into_ipc_error(std::string_view what, const platform::PlatformError& error);

// Internal, in the command's own words: `not_started` before the reason a
// desktop program did not start, `failed` before the status it failed with.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const platform::LaunchFailure& failure, std::string_view not_started,
                                               std::string_view failed);

}  // namespace tavrins::runtime
