/*
 * Converts versioning failures to internal errors with a prefix and refusals to bare kinds. A
 * checkpoint error is unpacked and passed to the overload for what it holds, which for a
 * PlatformError is the one in platform.hpp.
 */
#include "runtime/ipc_error/versioning.hpp"

#include <fmt/format.h>
#include <variant>

#include "runtime/ipc_error/platform.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const versioning::VersioningError& error) {
    return IpcErrorDto::internal(fmt::format("versioning error: {}", error.message()));
}

IpcErrorDto into_start_up_error(const versioning::VersioningError& error) {
    return IpcErrorDto::internal(fmt::format("versioning init: {}", error.message()));
}

IpcErrorDto into_ipc_error(versioning::VersioningRefusal refusal) {
    switch (refusal) {
        case versioning::VersioningRefusal::ReviewPath:
            return IpcErrorDto::forbidden();
        case versioning::VersioningRefusal::BlankCheckpointRef:
            return IpcErrorDto::gate_blocked();
    }
    // Covers a value outside the enumerators, which is refused as well.
    return IpcErrorDto::forbidden();
}

IpcErrorDto into_ipc_error(const versioning::LocalCheckpointError& error) {
    if (const auto* failed = std::get_if<versioning::VersioningError>(&error)) return into_ipc_error(*failed);
    // Valid only while PlatformError is the sole alternative besides VersioningError, since
    // `std::get` throws on a mismatch.
    return into_ipc_error(std::get<platform::PlatformError>(error));
}

}  // namespace tavrins::runtime
