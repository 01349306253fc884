// Git as the workspace commands use it: the one way the git program is run,
// and the safe copy of a git working tree, which reads the source through the
// git library so that nothing the source's configuration names can run.
//
// Every run is "git -c core.fsmonitor= …" with an argv, no shell, the
// program's own environment plus GIT_TERMINAL_PROMPT=0 (so git never waits
// for credentials), empty standard input and no time limit. The file-system
// monitor is switched off because a repository's configuration could name any
// program as its monitor, and an inspection must never run it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/platform/process.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

// Runs git with the fixed leading arguments, then `args`, in the given folder
// ("-C <folder>") or, without one, with no "-C". A start failure is the
// operating system's error.
[[nodiscard]] std::expected<platform::ProcessOutput, platform::PlatformError> run_git_raw(
    const std::optional<std::filesystem::path>& folder, const std::vector<std::string>& args);

// Runs git in `folder`: its standard output as text (invalid UTF-8 as
// U+FFFD) on status 0, nothing on any other status, and the internal error
// "run git <args>: <system text>" when git cannot be started.
[[nodiscard]] wire::CommandResult<std::optional<std::string>> run_git(const std::filesystem::path& folder,
                                                                      const std::vector<std::string>& args);

// Inspects the working tree at `source` with the git library (no git
// program, filter driver, hook or helper runs), refuses it in plain language when a
// copy would lose or misrepresent work, and otherwise clones it locally into
// `destination` (whose parent must exist). Every failure is internal.
[[nodiscard]] wire::CommandResult<void> plan_keep_safe_copy(const std::filesystem::path& source,
                                                            const std::filesystem::path& destination);

}  // namespace tavrins::app::workspace
