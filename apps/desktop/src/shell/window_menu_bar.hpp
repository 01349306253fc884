// The application menu (shell/app_menu.hpp) drawn as the window's GTK menu
// bar: the labels and accelerators of its items, and the web view's editing
// command behind each editing item.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/app_menu.hpp"

namespace tavrins::shell {

class WindowMenuBar {
public:
    using Choice = std::function<void(const MenuItem&)>;

    // Draws `menu`, its accelerators added to `accelerators`; `choose` is
    // called on the main thread with each item chosen while this lives.
    WindowMenuBar(const AppMenu& menu, GtkAccelGroup* accelerators, Choice choose);
    WindowMenuBar(const WindowMenuBar&) = delete;
    WindowMenuBar& operator=(const WindowMenuBar&) = delete;

    [[nodiscard]] GtkWidget* widget() const { return bar_; }

private:
    struct Binding {
        const Choice* choose;
        MenuItem item;
    };

    Choice choose_;
    std::vector<std::unique_ptr<Binding>> bindings_;
    GtkWidget* bar_ = nullptr;
};

// The web view's editing command of an editing item (undo to select all);
// nullptr for any other.
[[nodiscard]] const char* editing_command(MenuItemKind kind);

}  // namespace tavrins::shell
