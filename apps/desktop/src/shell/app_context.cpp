#include "shell/app_context.hpp"

#include <charconv>

#include <fmt/format.h>

namespace tavrins::shell {

namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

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

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (v.build.empty()) return std::nullopt;
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (v.pre.empty()) return std::nullopt;
    }
    const auto d1 = text.find('.');
    const auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(text.substr(d2 + 1), v.patch)) {
        return std::nullopt;
    }
    return v;
}

std::string SemanticVersion::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

AppContext build_generated_context(AssetTable assets) {
    AppConfiguration config = generated_configuration();
    PackageInfo package;
    package.name = config.product_name;
    // A constant that always parses; a failure here is a build fault.
    package.version = SemanticVersion::parse(config.version).value();
    package.authors = "";
    package.description = "Managed matter workspaces with checkpoints and reviewed changes";
    package.package_name = "tavrins-desktop";
    return AppContext{std::move(config), std::move(assets), draw_default_icon(), std::move(package),
                      build_interface_access_table()};
}

}  // namespace tavrins::shell
