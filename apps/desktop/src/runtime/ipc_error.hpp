// How the libraries' failures reach the page: one conversion for each error
// type into the commands' `IpcErrorDto`, the operating system's among them
// (os_error.hpp). The libraries know nothing of the
// page; commands and the areas under them convert here, so that one failure
// never reads two ways.
#pragma once

#include "runtime/os_error.hpp"
#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/controller.hpp"
#include "tavrins/contracts/review_error.hpp"
#include "tavrins/contracts/tavrin_definition.hpp"
#include "tavrins/contracts/tavrin_run.hpp"
#include "tavrins/drafting/generation.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/platform/launcher.hpp"
#include "tavrins/store/database.hpp"
#include "tavrins/store/error.hpp"
#include "tavrins/tabular/operations.hpp"
#include "tavrins/tavrin/fixture_run.hpp"
#include "tavrins/teamwork/error.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/local_checkpoint.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::runtime {

// Internal, with the operating system layer's own text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const platform::PlatformError& error);

// Internal, "{what}: {that text}", like the system's own errors (os_error.hpp).
[[nodiscard]] wire::IpcErrorDto into_ipc_error(std::string_view what, const platform::PlatformError& error);

// Internal, in the command's own words: `not_started` before the reason a
// desktop program did not start, `failed` before the status it failed with.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const platform::LaunchFailure& failure, std::string_view not_started,
                                               std::string_view failed);

// Internal, "store error: {}" around the database layer's text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const store::StoreError& error);

// notFound without a row; every other failure internal with its text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const store::WorkspaceRowError& error);

// Internal, "versioning error: {}" around the error's message.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const versioning::VersioningError& error);

// A refused review path is forbidden, a blank checkpoint reference
// gateBlocked; neither carries a message.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(versioning::VersioningRefusal refusal);

// A store failure as any versioning error, the clock's as any platform error.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const versioning::LocalCheckpointError& error);

// notFound, baseMoved, conflict, forbidden (direct write, writeback), the
// store failure as internal "store error: {}"; gateBlocked for every other
// variant. Only the store failure's text reaches the page.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const contracts::ReviewPacketContractError& error);

// draftGeneration, carrying the refusal's kind and the task type or section
// id it names.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(drafting::DraftGenerationError error);

// Unknown session or run: notFound; refused specifications, closeouts and
// operations: gateBlocked; adapter failures: internal
// "harness controller error: {}" with the error's diagnostic text.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const adapters::HarnessControllerError& error);

// notFound for an unknown bundle or device, gateBlocked for every other
// case; neither carries what failed.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const teamwork::TeamworkError& error);

// A verdict word that is none: gateBlocked; an unknown column or cell:
// notFound.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const tabular::TabularError& error);

// notFound, forbidden, internal "tavrin registry store error: {}", and
// gateBlocked for every other refusal.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const contracts::TavrinRegistryError& error);

// internal "tavrin runtime store error: {}" for the store failure; every
// check failure gateBlocked.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const contracts::TavrinRuntimeError& error);

// A registry or runtime failure as above; a story citing a segment the
// fixture lacks: gateBlocked.
[[nodiscard]] wire::IpcErrorDto into_ipc_error(const tavrin::TavrinRunError& error);

// The internal error "harness run consent blocked: {}" of a refusing decision.
[[nodiscard]] wire::IpcErrorDto run_consent_blocked_error(const adapters::HarnessRunConsent& refusal);

}  // namespace tavrins::runtime

// Work on the store database that fails with the page's error: a failure
// of the database itself reads as any other store failure.
template <>
struct tavrins::store::DatabaseFailure<tavrins::wire::IpcErrorDto> {
    static wire::IpcErrorDto from(const StoreError& error) { return runtime::into_ipc_error(error); }
};
