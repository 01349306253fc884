// Whether the window front door can open: a display named and connected.
#pragma once

namespace tavrins::shell {

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY).
[[nodiscard]] bool display_named_in_environment();

// Connects to the display; false when it cannot be opened. Call once, on
// the thread that will run the window, before anything else of the door.
[[nodiscard]] bool open_window_display();

}  // namespace tavrins::shell
