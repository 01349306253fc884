/*
 * Unpacks a run error and hands a registry or runtime failure to its overload in contracts.hpp, so
 * both read alike wherever they arise; the remaining case is gateBlocked.
 */
#include "runtime/ipc_error/tavrin.hpp"

#include <variant>

#include "runtime/ipc_error/contracts.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const tavrin::TavrinRunError& error) {
    if (const auto* registry = std::get_if<contracts::TavrinRegistryError>(&error)) return into_ipc_error(*registry);
    if (const auto* runtime = std::get_if<contracts::TavrinRuntimeError>(&error)) return into_ipc_error(*runtime);
    return IpcErrorDto::gate_blocked();
}

}  // namespace tavrins::runtime
