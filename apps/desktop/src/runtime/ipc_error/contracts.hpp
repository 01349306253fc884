// How the shared contracts' refusals (review packets, the tavrin registry and runtime) reach the page: one conversion
// into the commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/contracts/review_error.hpp"
#include "tavrins/contracts/tavrin_definition.hpp"
#include "tavrins/contracts/tavrin_run.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// notFound, baseMoved, conflict, forbidden (direct write, writeback), the
// store failure as internal "store error: {}"; gateBlocked for every other
// variant. Only the store failure's text reaches the page.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const contracts::ReviewPacketContractError& error);

// notFound, forbidden, internal "tavrin registry store error: {}", and
// gateBlocked for every other refusal.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const contracts::TavrinRegistryError& error);

// internal "tavrin runtime store error: {}" for the store failure; every
// check failure gateBlocked.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const contracts::TavrinRuntimeError& error);

}  // namespace tavrins::runtime
