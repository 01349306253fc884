// The one way an operating-system failure reaches the page: internal, with
// what was being done and the system's own text. Kept apart from the rest of
// the conversions beside it so that code built without the
// libraries' errors, such as the import's fuzzing run, can use it too.
#pragma once

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Internal, "{what}: {the system's text}": an operating-system call failed
// while doing `what` ("read workspace tree", "claim workspace root").
[[nodiscard]] inline wire::IpcErrorDto into_ipc_error(std::string_view what, const std::error_code& error) {
    return wire::IpcErrorDto::internal(fmt::format("{}: {}", what, error.message()));
}

}  // namespace tavrins::runtime
