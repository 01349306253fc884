// The one-line texts of the Claude Code adapter's own errors, and how they
// leave the controller as adapter errors.
#pragma once

#include <string>

#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

// `MissingPrompt`, or `UnsafeCwd("/a/b")` for the kinds that carry a text.
void render(std::string& out, const ClaudeCodeError& error);

// An executable that cannot be started is "not installed"; an unsupported
// permission mode is a policy refusal; everything else is an endpoint
// rejection whose why is the error's text.
[[nodiscard]] HarnessControllerError claude_error_to_controller(const ClaudeCodeError& error);

}  // namespace tavrins::adapters
