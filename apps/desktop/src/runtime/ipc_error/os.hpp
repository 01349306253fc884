// The one way an operating-system failure reaches the page: internal, with
// what was being done and the system's own text. Kept apart from the rest of
// the conversions beside it so that code built without the
// libraries' errors, such as the import's fuzzing run, can use it too.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Internal, "{what}: {the system's text}: {which}": an operating-system call
// failed while doing `what` ("read workspace tree", "claim workspace root")
// on the file or folder `which`, named as store::shown_path names it (a path
// below an export or a managed copy is given relative). There is no form
// without the path: every such failure says which file it concerned.
[[nodiscard]] inline wire::IpcErrorDto into_ipc_error(std::string_view what, const std::error_code& error,
                                                      const std::filesystem::path& which) {
    return wire::IpcErrorDto::internal(fmt::format("{}: {}: {}", what, error.message(), store::shown_path(which)));
}

// The same for a change to the disk that failed, naming the path it failed on.
[[nodiscard]] inline wire::IpcErrorDto into_ipc_error(std::string_view what, const platform::DiskError& error) {
    return into_ipc_error(what, error.code, error.path);
}

}  // namespace tavrins::runtime
