#include "tavrins/platform/paths.hpp"

#include <cstdlib>

namespace tavrins::platform {

std::expected<std::filesystem::path, PlatformError> user_data_root() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        std::filesystem::path p(xdg);
        if (p.is_absolute()) return p;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::filesystem::path p(home);
        if (p.is_absolute()) return p / ".local" / "share";
    }
    return std::unexpected(PlatformError{PlatformError::Kind::UnknownPath, {}});
}

}  // namespace tavrins::platform
