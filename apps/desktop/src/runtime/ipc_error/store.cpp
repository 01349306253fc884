/*
 * Converts the workspace store's errors, with a separate function for failures while the store is
 * being opened.
 */
#include "runtime/ipc_error/store.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const store::StoreError& error) {
    return IpcErrorDto::internal(wire::fmt_store_error(error.text()));
}

IpcErrorDto into_ipc_error(const store::WorkspaceRowError& error) {
    if (error.code == store::WorkspaceRowError::Code::NotFound) return IpcErrorDto::not_found();
    return IpcErrorDto::internal(error.text());
}

// Has its own name because it takes the same type as the StoreError overload, and it leaves the
// text without that overload's added wording.
IpcErrorDto into_start_up_error(const store::StoreError& error) { return IpcErrorDto::internal(error.text()); }

}  // namespace tavrins::runtime
