/*
 * Turns a versioning error into an internal IPC error that carries its message behind a prefix.
 */
#include "tavrins/versioning/ipc_error.hpp"

#include <fmt/format.h>

namespace tavrins::versioning {

wire::IpcErrorDto into_ipc_error(const VersioningError& error) {
    return wire::IpcErrorDto::internal(fmt::format("versioning error: {}", error.message()));
}

}  // namespace tavrins::versioning
