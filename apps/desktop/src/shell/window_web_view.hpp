// The window's web view and its settings: the view's data and cache in
// folders of its own, the page's files through the custom scheme "tavrins"
// (origin tavrins://localhost, which must never change: the page keeps its
// preferences in the view's local storage of that origin), and the presses
// and loads that the page channel follows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "shell/asset_table.hpp"
#include "shell/window_page_channel.hpp"

namespace tavrins::shell {

inline constexpr std::string_view kWindowScheme = "tavrins";
inline constexpr std::string_view kWindowOrigin = "tavrins://localhost";

// A view whose data lies in `data_folder` and its cache in `cache_folder`,
// serving `assets` through the scheme, with the page's messages heard
// through `content`; `channel` follows its presses and loads. `assets` and
// `channel` must outlive the view.
[[nodiscard]] WebKitWebView* create_web_view(const std::filesystem::path& data_folder,
                                             const std::filesystem::path& cache_folder, const AssetTable& assets,
                                             WebKitUserContentManager* content, PageChannel& channel);

// Lets the desktop show through `window` where the page in `view` is
// transparent. Without a compositor a transparent window shows garbage, not
// the desktop; it then stays opaque.
void make_transparent(GtkWidget* window, WebKitWebView* view);

}  // namespace tavrins::shell
