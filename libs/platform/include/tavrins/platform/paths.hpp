// Where the program keeps its per-user data on this platform.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share.
// Neither: the error `UnknownPath`.
[[nodiscard]] std::expected<std::filesystem::path, PlatformError> user_data_root();

// Matter data is confidential: makes `folder` (with any missing parents)
// reachable by its owner only (0700), and takes group and other access away
// from it and from everything below it, so that a folder made before, under
// a looser umask, is tightened too. Links are neither followed nor changed.
// The first failure is returned; the walk goes on past it.
[[nodiscard]] std::error_code keep_private(const std::filesystem::path& folder);

}  // namespace tavrins::platform
