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
// and leaves it reachable by its owner only (0700). That one mode keeps
// everything below it from anybody else, so nothing below is walked or
// changed: what lies there keeps the mode it was given (a managed copy's
// documents the modes their creation, restore or apply gave them), and a
// start costs the same whatever the folder holds. A link in its place is
// not followed: it is `not_a_directory`.
[[nodiscard]] std::error_code keep_private(const std::filesystem::path& folder);

}  // namespace tavrins::platform
