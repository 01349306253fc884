/*
 * Builds the program's fixed settings and the updater settings derived from them.
 * generated_configuration() fills one AppConfiguration from the build constants and literals here;
 * whatever it leaves alone keeps the defaults of the struct. plugins() renders the updater part as
 * a wire object, reading the compiled member itself, so overrides from the environment do not show
 * up there. Those are applied by effective_updater_config(), which returns an altered copy.
 */
#include "shell/configuration.hpp"

#include <cstdlib>

#include "shell/build_info.hpp"

namespace tavrins::shell {

namespace {

// The release-signing public key the updater checks packages against, in the
// minisign layout (a comment line with the key id, then the key line).
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHRhdnJpbnMgdXBkYXRlIGtleSAwMDAwMDAwMDAwMDAwMDAwClJXUUFBQUFBQUFBQUFBQUFBQUFB"
    "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBCg==";

std::optional<std::string> setting_from_environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so it cannot blank out a compiled value.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

wire::Value AppConfiguration::plugins() const {
    wire::Array endpoint_list;
    for (const auto& e : updater.endpoints) endpoint_list.emplace_back(e);
    wire::Value updater_object{wire::Object{}};
    updater_object.set("endpoints", std::move(endpoint_list));
    updater_object.set("pubkey", updater.pubkey);
    wire::Value out{wire::Object{}};
    out.set("updater", std::move(updater_object));
    return out;
}

AppConfiguration generated_configuration() {
    AppConfiguration c;
    c.product_name = std::string(kProductName);
    c.version = std::string(kProductVersion);
    c.identifier = std::string(kApplicationIdentifier);

    WindowConfig main;
    main.label = "main";
    main.title = "tavrins";
    main.width = 1200;
    main.height = 800;
    main.min_width = 960;
    main.min_height = 640;
    main.transparent = true;
    main.title_bar_style = TitleBarStyle::Overlay;
    main.hidden_title = true;
    main.url = "index.html";
    // main_window() returns windows.front(), so the list must not be empty and this window must
    // stay first.
    c.windows.push_back(std::move(main));

    c.dev_url = "http://127.0.0.1:1420/";
    c.frontend_dist = "../dist";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico",    "icons/icon.png"};
    c.updater.endpoints = {"https://updates.tavrins.com/stable/latest.json"};
    c.updater.pubkey = std::string(kUpdaterPublicKey);
    return c;
}

UpdaterConfig effective_updater_config(const UpdaterConfig& compiled) {
    UpdaterConfig out = compiled;
    // The one value replaces the whole endpoint list and is not split. Each variable acts alone:
    // with just this one set, the compiled public key stays in force.
    if (auto endpoint = setting_from_environment("TAVRINS_UPDATE_ENDPOINT")) out.endpoints = {std::move(*endpoint)};
    if (auto pubkey = setting_from_environment("TAVRINS_UPDATE_PUBKEY")) out.pubkey = std::move(*pubkey);
    return out;
}

}  // namespace tavrins::shell
