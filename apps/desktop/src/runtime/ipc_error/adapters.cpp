/*
 * Converts controller errors by asking which alternative `error.value` holds, and consent refusals
 * by wrapping their diagnostic text. Only the Harness alternative and the consent refusal carry
 * text to the page.
 */
#include "runtime/ipc_error/adapters.hpp"

#include <fmt/format.h>
#include <variant>

#include "tavrins/adapters/diagnostic.hpp"

namespace tavrins::runtime {

using wire::IpcErrorDto;

IpcErrorDto into_ipc_error(const adapters::HarnessControllerError& error) {
    using H = adapters::HarnessControllerError;
    if (std::holds_alternative<H::UnknownSession>(error.value) || std::holds_alternative<H::UnknownRun>(error.value))
        return IpcErrorDto::not_found();
    // An alternative tested neither here nor above ends as gateBlocked without its diagnostic
    // text, so a new one that should explain itself needs its own branch.
    if (std::holds_alternative<H::Harness>(error.value))
        return IpcErrorDto::internal(fmt::format("harness controller error: {}", adapters::diagnostic_text(error)));
    return IpcErrorDto::gate_blocked();
}

IpcErrorDto run_consent_blocked_error(const adapters::HarnessRunConsent& refusal) {
    return IpcErrorDto::internal(fmt::format("harness run consent blocked: {}", adapters::diagnostic_text(refusal)));
}

}  // namespace tavrins::runtime
