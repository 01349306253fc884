/*
 * Sorts teamwork errors by the variant alternative held: two unknown-item alternatives become
 * notFound, and any other, new ones included, gateBlocked.
 */
#include "runtime/ipc_error/teamwork.hpp"

#include <variant>

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const teamwork::TeamworkError& error) {
    if (std::holds_alternative<teamwork::UnknownHandoff>(error) ||
        std::holds_alternative<teamwork::UnknownPairingDevice>(error)) {
        return IpcErrorDto::not_found();
    }
    return IpcErrorDto::gate_blocked();
}

}  // namespace tavrins::runtime
