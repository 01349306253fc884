/*
 * Copies a window's flags, position and size into a WindowState, and applies a saved one to a new
 * window. Restoring comes first, before the window is shown; capturing then follows the realised
 * window. The normal position is kept apart in prev_x and prev_y, so that a maximised or
 * full-screen window can still be placed where it was before.
 */
#include "shell/window_geometry.hpp"

#include <algorithm>
#include <cstdint>

namespace tavrins::shell {

namespace {

bool rect_on_some_monitor(GdkDisplay* display, int x, int y, int width, int height) {
    const int monitors = gdk_display_get_n_monitors(display);
    for (int i = 0; i < monitors; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        // The rectangles must overlap by at least a pixel in both directions. On a 1920 x 1080
        // monitor at 0,0, a window at x 1900 still counts, but one at x 1920 only touches the edge
        // and does not.
        if (x < area.x + area.width && area.x < x + width && y < area.y + area.height && area.y < y + height)
            return true;
    }
    return false;
}

}  // namespace

void capture_window_state(GtkWidget* window, WindowState& current) {
    // Before realisation there is no GdkWindow to read the flags from.
    if (window == nullptr || !gtk_widget_get_realized(window)) return;
    auto* gtk_window = GTK_WINDOW(window);
    const GdkWindowState flags = gdk_window_get_state(gtk_widget_get_window(window));
    current.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    current.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    current.visible = gtk_widget_get_visible(window) != FALSE;
    current.decorated = gtk_window_get_decorated(gtk_window) != FALSE;
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(gtk_window, &x, &y);
    current.x = x;
    current.y = y;
    // Stopping here keeps the normal size and position from being overwritten with those of the
    // whole screen.
    if (current.maximized || current.fullscreen) return;
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(gtk_window, &width, &height);
    current.width = static_cast<std::uint32_t>(std::max(width, 0));
    current.height = static_cast<std::uint32_t>(std::max(height, 0));
    current.prev_x = x;
    current.prev_y = y;
}

void restore_window_state(GtkWidget* window, const WindowConfig& config, const WindowStates& saved,
                          WindowState& current) {
    auto* gtk_window = GTK_WINDOW(window);
    current.width = config.width;
    current.height = config.height;
    const auto found = saved.find(config.label);
    // With nothing saved, the configured size stands and the window manager chooses the position.
    if (found == saved.end()) return;
    const WindowState& state = found->second;
    // A saved size with a zero in it is ignored in favour of the configured one. Otherwise each
    // side is raised to its minimum: a saved width of 300 with a minimum of 400 gives 400.
    if (state.width > 0 && state.height > 0) {
        current.width = std::max(state.width, config.min_width);
        current.height = std::max(state.height, config.min_height);
    }
    const int x = state.maximized || state.fullscreen ? state.prev_x : state.x;
    const int y = state.maximized || state.fullscreen ? state.prev_y : state.y;
    if (rect_on_some_monitor(gtk_widget_get_display(window), x, y, static_cast<int>(current.width),
                             static_cast<int>(current.height))) {
        gtk_window_move(gtk_window, x, y);
    }
    gtk_window_set_decorated(gtk_window, state.decorated);
    // Asked for after the move, so that the normal position is set first.
    if (state.maximized) gtk_window_maximize(gtk_window);
    if (state.fullscreen) gtk_window_fullscreen(gtk_window);
}

}  // namespace tavrins::shell
