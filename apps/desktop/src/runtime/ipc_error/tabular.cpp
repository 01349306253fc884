/*
 * Sorts tabular refusals into two bare kinds by a single comparison, so a code added later becomes
 * notFound unless this changes.
 */
#include "runtime/ipc_error/tabular.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const tabular::TabularError& error) {
    return error.code == tabular::TabularError::Code::VerdictNotRecognized ? IpcErrorDto::gate_blocked()
                                                                           : IpcErrorDto::not_found();
}

}  // namespace tavrins::runtime
