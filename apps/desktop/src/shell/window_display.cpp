#include "shell/window_display.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "shell/build_info.hpp"

namespace tavrins::shell {

bool display_named_in_environment() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

bool open_window_display() {
    // The names by which the desktop matches the window to its entry
    // (StartupWMClass, and the app id under Wayland), whatever the
    // executable file is called.
    const std::string name(kProductName);
    g_set_prgname(name.c_str());
    if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
    gdk_set_program_class(name.c_str());
    return true;
}

}  // namespace tavrins::shell
