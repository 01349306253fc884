// The application's compiled-in configuration: identity, the one window, the
// page's security settings, where the interface comes from, packaging and the
// updater. Nothing changes it while the program runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/wire/value.hpp"

namespace tavrins::shell {

enum class TitleBarStyle : std::uint8_t { Visible, Transparent, Overlay };

struct WindowConfig {
    std::string label;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool center = false;
    bool maximized = false;
    bool fullscreen = false;
    bool transparent = false;
    bool hidden_title = false;
    bool drag_drop_enabled = true;
    bool use_https_scheme = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    std::string url;
};

struct SecurityConfig {
    std::optional<std::string> csp;  // none, for the built page and for development
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool asset_protocol_enabled = false;  // local files reach the page only through commands
    std::vector<std::string> capabilities;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool with_global_scripting_object = false;
    bool macos_private_api = true;
    std::string dev_url;
    std::string frontend_dist;
    bool bundle_active = true;
    std::vector<std::string> bundle_icons;
    UpdaterConfig updater;

    // The plug-in configuration object: {"updater": {"endpoints", "pubkey"}}.
    [[nodiscard]] wire::Value plugins() const;
    [[nodiscard]] const WindowConfig& main_window() const { return windows.front(); }
};

[[nodiscard]] AppConfiguration generated_configuration();

// The updater configuration in force: the compiled values, except that a
// non-empty TAVRINS_UPDATE_ENDPOINT or TAVRINS_UPDATE_PUBKEY in the
// environment takes the place of the endpoint or the public key, so that
// operators and tests can point the updater elsewhere without a rebuild.
[[nodiscard]] UpdaterConfig effective_updater_config(const UpdaterConfig& compiled);

}  // namespace tavrins::shell
