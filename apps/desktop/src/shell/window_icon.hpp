// The window's icon: the installed one when the desktop's icon theme has
// it, so that the window shows what its launcher shows; otherwise the
// images built into the program.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/app_context.hpp"

namespace tavrins::shell {

// Gives `window` the theme's icon `name`, or, where the theme has none, the
// built-in images: the default (`built_in`, 16 x 16) first and the larger
// ones after it, for the window manager to pick from. With `trace` it says
// on standard error which it took.
void set_window_icon(GtkWindow* window, const std::string& name, const WindowIcon& built_in, bool trace);

}  // namespace tavrins::shell
