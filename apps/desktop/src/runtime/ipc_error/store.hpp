// How the workspace store's failures reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/store/database.hpp"
#include "tavrins/store/error.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Internal, "store error: {}" around the database layer's text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const store::StoreError& error);

// notFound without a row; every other failure internal with its text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const store::WorkspaceRowError& error);

// A failed opening of the workspace store at start-up: internal with the
// opening's own text ("create store root: …", "store migrations: …").
[[nodiscard]] wire::IpcErrorDto into_start_up_error(const store::StoreError& error);

}  // namespace tavrins::runtime

// Work on the store database that fails with the page's error: a failure
// of the database itself reads as any other store failure.
template <>
struct tavrins::store::DatabaseFailure<tavrins::wire::IpcErrorDto> {
    static wire::IpcErrorDto from(const StoreError& error) { return runtime::into_ipc_error(error); }
};
