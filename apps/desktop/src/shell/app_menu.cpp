/*
 * Builds the menu as plain data and carries out the two items that the program handles itself.
 * Those items are tied to their actions by id alone, so build_app_menu and handle_app_menu_event
 * must use the same constants.
 */
#include "shell/app_menu.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace tavrins::shell {

namespace {

MenuItem predefined(MenuItemKind kind) { return MenuItem{kind, {}, {}, {}}; }

}  // namespace

AppMenu build_app_menu(const PackageInfo& package) {
    using K = MenuItemKind;
    AppMenu menu;
    menu.about_name = package.name;
    menu.about_version = package.version.to_string();
    menu.submenus = {
        {package.name,
         {predefined(K::about), MenuItem{K::plain, std::string(kMenuCheckUpdates), "Check for Updates", {}},
          predefined(K::separator), MenuItem{K::plain, std::string(kMenuSettings), "Settings\u2026", "CmdOrCtrl+,"},
          predefined(K::separator), predefined(K::quit)}},
        {"File", {predefined(K::close_window)}},
        {"Edit",
         {predefined(K::undo), predefined(K::redo), predefined(K::separator), predefined(K::cut), predefined(K::copy),
          predefined(K::paste), predefined(K::select_all)}},
        {"View", {predefined(K::full_screen)}},
        {"Window", {predefined(K::minimize), predefined(K::maximize)}},
    };
    return menu;
}

void handle_app_menu_event(std::string_view id, const ipc::AppHandle& app, const MenuActions& actions,
                           asio::thread_pool& tasks) {
    if (id == kMenuCheckUpdates) {
        // An empty function is skipped, since calling one on the pool would throw. The post stores
        // its own copy of the function and returns without running it, so `actions` need not
        // outlive this call.
        if (actions.check_for_updates) asio::post(tasks, actions.check_for_updates);
        return;
    }
    if (id == kMenuSettings) {
        app.emit(kOpenSettingsEvent, wire::Value(nullptr));
        return;
    }
}

}  // namespace tavrins::shell
