// How the coding-agent controllers' failures and consent refusals reach the page: one conversion into the
// commands' `IpcErrorDto` for each error type, so that one failure never reads two ways.
#pragma once

#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/controller.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Unknown session or run: notFound; refused specifications, closeouts and
// operations: gateBlocked; adapter failures: internal
// "harness controller error: {}" with the error's diagnostic text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const adapters::HarnessControllerError& error);

// The internal error "harness run consent blocked: {}" of a refusing decision.
[[nodiscard]] wire::IpcErrorDto run_consent_blocked_error(const adapters::HarnessRunConsent& refusal);

}  // namespace tavrins::runtime
