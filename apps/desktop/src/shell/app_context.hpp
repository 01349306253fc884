// The one record the shell builds the application from: everything fixed when
// the program is built.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shell/access_table.hpp"
#include "shell/app_icon.hpp"
#include "shell/asset_table.hpp"
#include "shell/configuration.hpp"
#include "tavrins/contracts/semantic_version.hpp"

namespace tavrins::shell {

struct PackageInfo {
    std::string name;
    contracts::SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The first image of the application icon: 16 x 16 pixels, 8-bit RGBA,
// rows top to bottom.
struct WindowIcon {
    static constexpr std::uint32_t kSize = kDefaultIconSize;
    std::array<std::uint8_t, kDefaultIconBytes> rgba{};
};

struct AppContext {
    AppConfiguration config;
    AssetTable assets;
    WindowIcon default_window_icon;
    PackageInfo package;
    InterfaceAccessTable access;
};

[[nodiscard]] AppContext build_generated_context(AssetTable assets);

}  // namespace tavrins::shell
