// Where the program keeps its per-user data on this platform.
#pragma once

#include <expected>
#include <filesystem>

#include "tavrins/platform/error.hpp"

namespace tavrins::platform {

// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share.
// Neither: the error `UnknownPath`.
[[nodiscard]] std::expected<std::filesystem::path, PlatformError> user_data_root();

}  // namespace tavrins::platform
