// Where the program keeps its per-user data on this platform.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavrins::platform {

// $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share.
// Neither: the error text "unknown path".
[[nodiscard]] std::expected<std::filesystem::path, std::string> user_data_root();

}  // namespace tavrins::platform
