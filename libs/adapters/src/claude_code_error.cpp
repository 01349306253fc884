/*
 * Turns failures of the Claude Code child process into ClaudeCodeError values, writes those as
 * text, and converts them to the controller's error type. A ChildProcessError passes through
 * claude_error_of first; claude_error_to_controller then picks what the caller sees, either a
 * typed adapter error or an endpoint rejection that carries the rendered text.
 */
#include "tavrins/adapters/claude_code_error.hpp"

#include <array>

#include "tavrins/adapters/diagnostic.hpp"

namespace tavrins::adapters {
namespace {

using Kind = ClaudeCodeError::Kind;

// Indexed by the numeric value of Kind without a bounds check, so entries must follow the enum's
// order.
constexpr std::array<std::string_view, 11> kKindNames{
    "MissingPrompt",   "MissingModel",     "UnsafeExecutable",
    "UnsafeArgument",  "UnsafeCwd",        "UnsupportedPermissionMode",
    "SpawnFailed",     "ParseFailed",      "ProcessFailed",
    "NoResultMessage", "MissingExecutable"};

bool carries_text(Kind kind) {
    switch (kind) {
        case Kind::UnsafeExecutable:
        case Kind::UnsafeArgument:
        case Kind::UnsafeCwd:
        case Kind::SpawnFailed:
        case Kind::ParseFailed:
        case Kind::ProcessFailed:
        case Kind::MissingExecutable:
            return true;
        default:
            return false;
    }
}

}  // namespace

void render(std::string& out, const ClaudeCodeError& error) {
    out += kKindNames[static_cast<std::size_t>(error.kind)];
    if (!carries_text(error.kind)) return;
    out += '(';
    render(out, error.text);
    out += ')';
}

ClaudeCodeError claude_error_of(const ChildProcessError& error) {
    switch (error.kind) {
        case ChildProcessError::Kind::NotFound:
            return {Kind::MissingExecutable, error.text};
        case ChildProcessError::Kind::StartFailed:
            return {Kind::SpawnFailed, error.text};
        case ChildProcessError::Kind::WaitFailed:
            return {Kind::ProcessFailed, error.text};
    }
    // A kind outside the three cases still yields an error with its text kept.
    return {Kind::ProcessFailed, error.text};
}

HarnessControllerError claude_error_to_controller(const ClaudeCodeError& error) {
    using H = HarnessControllerError;
    switch (error.kind) {
        // Both kinds become NotInstalled, and error.text is dropped.
        case Kind::UnsafeExecutable:
        case Kind::MissingExecutable:
            return {H::Harness{
                AdapterError{AdapterError::NotAvailable{AdapterId{"claude-code"}, HarnessAvailability::NotInstalled}}}};
        case Kind::UnsupportedPermissionMode:
            return {H::Harness{AdapterError{AdapterError::PolicyBlocked{AdapterId{"claude-code"}}}}};
        default:
            // These have no typed counterpart, so kind and text survive only inside the message.
            return endpoint_rejected(diagnostic_text(error));
    }
}

}  // namespace tavrins::adapters
