/*
 * Gathers the build-time configuration, package details, icon pixels and access table, together
 * with the caller's assets, into one AppContext.
 */
#include "shell/app_context.hpp"

#include <algorithm>

#include "shell/build_info.hpp"

namespace tavrins::shell {

namespace {

WindowIcon default_window_icon() {
    WindowIcon icon;
    // The source span has a fixed extent of 16 * 16 * 4 = 1024 bytes, the size of the array, so
    // the copy fills it exactly.
    std::ranges::copy(default_window_icon_pixels(), icon.rgba.begin());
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
    package.description = std::string(kProductDescription);
    package.package_name = "tavrins-desktop";
    // `config` is moved from here, so the package fields taken from it must be set before this.
    return AppContext{std::move(config), std::move(assets), default_window_icon(), std::move(package),
                      build_interface_access_table()};
}

}  // namespace tavrins::shell
