#include "shell/app_context.hpp"

namespace tavrins::shell {

namespace {

// The first image of the application icon: a dark rounded tile with a light
// mark, drawn once from its geometry.
WindowIcon draw_default_icon() {
    WindowIcon icon;
    constexpr int n = WindowIcon::kSize;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const bool corner = (x == 0 || x == n - 1) && (y == 0 || y == n - 1);
            const bool mark = (y >= 3 && y <= 4 && x >= 3 && x <= 12) || (x >= 7 && x <= 8 && y >= 3 && y <= 12);
            auto* px = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
            if (corner) continue;
            px[0] = mark ? 0xF2 : 0x1F;
            px[1] = mark ? 0xEE : 0x2A;
            px[2] = mark ? 0xE3 : 0x44;
            px[3] = 0xFF;
        }
    }
    return icon;
}

}  // namespace

AppContext build_generated_context(AssetTable assets) {
    AppConfiguration config = generated_configuration();
    PackageInfo package;
    package.name = config.product_name;
    // A constant that always parses; a failure here is a build fault.
    package.version = contracts::SemanticVersion::parse(config.version).value();
    package.authors = "";
    package.description = "Managed matter workspaces with checkpoints and reviewed changes";
    package.package_name = "tavrins-desktop";
    return AppContext{std::move(config), std::move(assets), draw_default_icon(), std::move(package),
                      build_interface_access_table()};
}

}  // namespace tavrins::shell
