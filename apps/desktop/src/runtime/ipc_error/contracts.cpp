/*
 * Maps the error codes of the shared contracts to kinds for the page. In all three conversions
 * only the Store code carries text; the other codes become a bare kind, and those without a case
 * of their own become gateBlocked.
 */
#include "runtime/ipc_error/contracts.hpp"

#include <fmt/format.h>

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const contracts::ReviewPacketContractError& error) {
    using C = contracts::ReviewPacketContractError::Code;
    switch (error.code) {
        case C::PacketNotFound:
            return IpcErrorDto::not_found();
        case C::BaseMoved:
            return IpcErrorDto::base_moved();
        case C::UnresolvedConflicts:
            return IpcErrorDto::conflict();
        case C::DirectWriteForbidden:
        case C::WritebackRefused:
            return IpcErrorDto::forbidden();
        case C::Store:
            // `display()` supplies the complete message, prefix included, whereas the two store
            // failures further down get their prefix from the format string here.
            return IpcErrorDto::internal(error.display());
        default:
            return IpcErrorDto::gate_blocked();
    }
}

IpcErrorDto into_ipc_error(const contracts::TavrinRegistryError& error) {
    using Code = contracts::TavrinRegistryError::Code;
    switch (error.code) {
        case Code::NotFound:
            return IpcErrorDto::not_found();
        case Code::Forbidden:
            return IpcErrorDto::forbidden();
        case Code::Store:
            return IpcErrorDto::internal(fmt::format("tavrin registry store error: {}", error.text));
        // New codes fall in here silently, so one that means something other than a blocked gate
        // must be given a case above.
        default:
            return IpcErrorDto::gate_blocked();
    }
}

IpcErrorDto into_ipc_error(const contracts::TavrinRuntimeError& error) {
    if (error.code == contracts::TavrinRuntimeError::Code::Store) {
        return IpcErrorDto::internal(fmt::format("tavrin runtime store error: {}", error.text));
    }
    return IpcErrorDto::gate_blocked();
}

}  // namespace tavrins::runtime
