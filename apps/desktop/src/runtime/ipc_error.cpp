/*
 * Turns each library's error value into the `IpcErrorDto` a command returns. The argument's static
 * type selects the overload, and the error's code or variant alternative then selects the kind.
 * Text is passed on mainly for internal errors, while refusals mostly become a bare kind. Errors
 * that wrap another error are unpacked and sent to the inner type's overload, so a wrapped failure
 * reads the same as a bare one. The functions share no state and can be called in any order.
 */
#include "runtime/ipc_error.hpp"

#include <variant>

#include <fmt/format.h>

#include "tavrins/adapters/diagnostic.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const platform::PlatformError& error) { return IpcErrorDto::internal(error.text()); }

IpcErrorDto into_ipc_error(std::string_view what, const platform::PlatformError& error) {
    return IpcErrorDto::internal(fmt::format("{}: {}", what, error.text()));
}

IpcErrorDto into_ipc_error(const platform::LaunchFailure& failure, std::string_view not_started,
                           std::string_view failed) {
    // Only `Kind::Failed` picks the `failed` wording; any other kind reads as not started. The
    // format puts nothing between the two parts, so the caller's wording must end in its own
    // separator: "open failed: " with the text "status 3" gives "open failed: status 3".
    const bool started = failure.kind == platform::LaunchFailure::Kind::Failed;
    return IpcErrorDto::internal(fmt::format("{}{}", started ? failed : not_started, failure.text));
}

IpcErrorDto into_ipc_error(const store::StoreError& error) {
    return IpcErrorDto::internal(wire::fmt_store_error(error.text()));
}

IpcErrorDto into_ipc_error(const store::WorkspaceRowError& error) {
    // Only a missing row has a kind of its own. The other codes pass their text on bare, without
    // the wording that `fmt_store_error` puts around a StoreError.
    if (error.code == store::WorkspaceRowError::Code::NotFound) return IpcErrorDto::not_found();
    return IpcErrorDto::internal(error.text());
}

IpcErrorDto into_ipc_error(const versioning::VersioningError& error) {
    return IpcErrorDto::internal(fmt::format("versioning error: {}", error.message()));
}

IpcErrorDto into_ipc_error(versioning::VersioningRefusal refusal) {
    switch (refusal) {
        case versioning::VersioningRefusal::ReviewPath:
            return IpcErrorDto::forbidden();
        case versioning::VersioningRefusal::BlankCheckpointRef:
            return IpcErrorDto::gate_blocked();
    }
    // Reached only when the value matches neither enumerator, and then it still refuses. Leaving
    // `default` out of the switch lets a compiler with switch warnings report a new enumerator
    // that has no case.
    return IpcErrorDto::forbidden();
}

IpcErrorDto into_ipc_error(const versioning::LocalCheckpointError& error) {
    // `get_if` yields null when the variant holds the other alternative. The `std::get` that
    // follows relies on PlatformError being the only one left; with a further alternative it would
    // compile but throw `std::bad_variant_access` when that one is held.
    if (const auto* failed = std::get_if<versioning::VersioningError>(&error)) return into_ipc_error(*failed);
    return into_ipc_error(std::get<platform::PlatformError>(error));
}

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
            return IpcErrorDto::internal(error.display());
        // A code added to the enum lands here without a warning and reaches the page as
        // gateBlocked with no text, so one that needs another kind must get its own case.
        default:
            return IpcErrorDto::gate_blocked();
    }
}

// The conversion below casts the kind by number, so both enums must give the same kinds the same
// numbers. Only UnknownSectionSpec is compared here: a kind inserted ahead of it in one enum alone
// stops the build, but two others changing places does not.
static_assert(static_cast<int>(drafting::DraftGenerationError::Kind::UnknownSectionSpec) ==
              static_cast<int>(wire::DraftGenerationErrorDto::Kind::UnknownSectionSpec));

// Taken by value so that `value` can be moved into the DTO instead of copied.
IpcErrorDto into_ipc_error(drafting::DraftGenerationError error) {
    return IpcErrorDto::draft_generation(
        {static_cast<wire::DraftGenerationErrorDto::Kind>(error.kind), std::move(error.value)});
}

IpcErrorDto into_ipc_error(const adapters::HarnessControllerError& error) {
    using H = adapters::HarnessControllerError;
    if (std::holds_alternative<H::UnknownSession>(error.value) || std::holds_alternative<H::UnknownRun>(error.value))
        return IpcErrorDto::not_found();
    // `diagnostic_text` receives the whole error, not the Harness alternative alone. Alternatives
    // exclude each other, so the order of these tests does not affect the result; whatever matches
    // none of them falls through to gateBlocked.
    if (std::holds_alternative<H::Harness>(error.value))
        return IpcErrorDto::internal(fmt::format("harness controller error: {}", adapters::diagnostic_text(error)));
    return IpcErrorDto::gate_blocked();
}

IpcErrorDto into_ipc_error(const teamwork::TeamworkError& error) {
    if (std::holds_alternative<teamwork::UnknownHandoff>(error) ||
        std::holds_alternative<teamwork::UnknownPairingDevice>(error)) {
        return IpcErrorDto::not_found();
    }
    return IpcErrorDto::gate_blocked();
}

IpcErrorDto into_ipc_error(const tabular::TabularError& error) {
    // The choice has two outcomes, so any code other than VerdictNotRecognized, including one
    // added later, comes out as notFound.
    return error.code == tabular::TabularError::Code::VerdictNotRecognized ? IpcErrorDto::gate_blocked()
                                                                           : IpcErrorDto::not_found();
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

IpcErrorDto into_ipc_error(const tavrin::TavrinRunError& error) {
    // The inner overload decides the final kind. A registry error with code Store and text
    // "locked", for instance, leaves here as internal "tavrin registry store error: locked", just
    // as if it had been converted directly.
    if (const auto* registry = std::get_if<contracts::TavrinRegistryError>(&error)) return into_ipc_error(*registry);
    if (const auto* runtime = std::get_if<contracts::TavrinRuntimeError>(&error)) return into_ipc_error(*runtime);
    return IpcErrorDto::gate_blocked();
}

IpcErrorDto run_consent_blocked_error(const adapters::HarnessRunConsent& refusal) {
    return IpcErrorDto::internal(fmt::format("harness run consent blocked: {}", adapters::diagnostic_text(refusal)));
}

}  // namespace tavrins::runtime
