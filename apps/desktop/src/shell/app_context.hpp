// The one record the shell builds the application from: everything fixed when
// the program is built.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/access_table.hpp"
#include "shell/asset_table.hpp"
#include "shell/configuration.hpp"

namespace tavrins::shell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;

    // "1.2.3", with "-pre" and "+build" when present; nullopt when malformed.
    [[nodiscard]] static std::optional<SemanticVersion> parse(std::string_view text);
    [[nodiscard]] std::string to_string() const;
    bool operator==(const SemanticVersion&) const = default;
};

// Semantic-version precedence: major, minor and patch numerically, then a
// release above any of its pre-releases, pre-release identifiers one by one
// (numeric ones by value and below alphanumeric ones, the longer list winning
// a tie). Build metadata takes no part, so unequal versions may be equivalent.
[[nodiscard]] std::weak_ordering precedence(const SemanticVersion& a, const SemanticVersion& b);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// 16 x 16 pixels, 8-bit RGBA, rows top to bottom.
struct WindowIcon {
    static constexpr std::uint32_t kSize = 16;
    std::array<std::uint8_t, kSize * kSize * 4> rgba{};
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
