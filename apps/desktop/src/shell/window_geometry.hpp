// The window's place and size as the user leaves them (shell/window_state.hpp
// keeps them between runs): followed while the window moves and changes,
// and given back to the next window where they still fit.
#pragma once

#include <gtk/gtk.h>

#include "shell/configuration.hpp"
#include "shell/window_state.hpp"

namespace tavrins::shell {

// Takes `window`'s state into `current`, so that the state written at the
// end is the last one the user saw. The size and its position are kept from
// before while the window is maximised or full screen; a window not yet
// realised changes nothing.
void capture_window_state(GtkWidget* window, WindowState& current);

// Gives a new `window` the state saved under its label, where it fits: the
// size never below the minimum, the position only when some monitor still
// shows it. `current` takes the size the window is to open at: the saved
// one, or the configured one where none was saved.
void restore_window_state(GtkWidget* window, const WindowConfig& config, const WindowStates& saved,
                          WindowState& current);

}  // namespace tavrins::shell
