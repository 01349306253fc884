// The one-line texts of the Claude Code adapter's own errors, and how they
// leave the controller as adapter errors.
#pragma once

#include <string>

#include "tavrins/adapters/contract.hpp"
#include "tavrins/adapters/controller.hpp"

namespace tavrins::adapters {

// `MissingPrompt`, or `UnsafeCwd("/a/b")` for the kinds that carry a text.
void render(std::string& out, const ClaudeCodeError& error);

// The controller's error for a failure of its launcher: a program that is
// not there `MissingExecutable`, a refused start `SpawnFailed`, a run that
// could not be followed `ProcessFailed`, each with the launcher's text.
[[nodiscard]] ClaudeCodeError claude_error_of(const ChildProcessError& error);

// An unsafe executable, or one that is not there, is "not installed"; an
// unsupported permission mode is a policy refusal; everything else, a start
// the system refused included, is an endpoint rejection whose why is the
// error's text, so that its reason reaches the page.
[[nodiscard]] HarnessControllerError claude_error_to_controller(const ClaudeCodeError& error);

}  // namespace tavrins::adapters
