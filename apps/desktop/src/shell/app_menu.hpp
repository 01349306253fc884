// The application menu: what it holds, and what choosing one of the
// program's own items does. Drawing it is the window front door's part.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/events.hpp"
#include "shell/app_context.hpp"

namespace asio {
class thread_pool;
}

namespace tavrins::shell {

// Items whose action the front door performs itself; only `plain` items
// reach `handle_app_menu_event`.
enum class MenuItemKind {
    plain,
    separator,
    about,
    quit,
    close_window,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    full_screen,
    minimize,
    maximize,
};

struct MenuItem {
    MenuItemKind kind = MenuItemKind::plain;
    std::string id;           // plain items only
    std::string label;        // plain items only; the front door labels the rest
    std::string accelerator;  // "CmdOrCtrl+,"-style; empty for none
};

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
};

struct AppMenu {
    std::vector<Submenu> submenus;
    std::string about_name;  // the About box: product name and version
    std::string about_version;
};

inline constexpr std::string_view kMenuCheckUpdates = "check-updates";
inline constexpr std::string_view kMenuSettings = "settings";
inline constexpr std::string_view kOpenSettingsEvent = "menu:open-settings";

// The application submenu carries no Services, Hide, Hide Others or Show
// All: on this desktop they would either do nothing or hide the window with
// no way to bring it back.
[[nodiscard]] AppMenu build_app_menu(const PackageInfo& package);

// What the program's own items do. `check_for_updates` is the manual update
// check; it runs as a task, so choosing the item never waits for the network.
struct MenuActions {
    std::function<void()> check_for_updates;
};

// Called on the main thread for every choice of a plain item; ids are
// compared as exact bytes and unknown ids are ignored.
void handle_app_menu_event(std::string_view id, const ipc::AppHandle& app, const MenuActions& actions,
                           asio::thread_pool& tasks);

}  // namespace tavrins::shell
