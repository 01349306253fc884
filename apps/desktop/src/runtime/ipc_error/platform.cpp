/*
 * Wraps operating system and launch failures as internal errors, differing only in what is put
 * before the system's text.
 */
#include "runtime/ipc_error/platform.hpp"

#include <fmt/format.h>

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const platform::PlatformError& error) { return IpcErrorDto::internal(error.text()); }

IpcErrorDto into_ipc_error(std::string_view what, const platform::PlatformError& error) {
    return IpcErrorDto::internal(fmt::format("{}: {}", what, error.text()));
}

IpcErrorDto into_ipc_error(const platform::LaunchFailure& failure, std::string_view not_started,
                           std::string_view failed) {
    // Kinds other than Failed count as not started. Both wordings are joined to the text directly,
    // so each must bring its own closing colon and space.
    const bool started = failure.kind == platform::LaunchFailure::Kind::Failed;
    return IpcErrorDto::internal(fmt::format("{}{}", started ? failed : not_started, failure.text));
}

}  // namespace tavrins::runtime
