// The window front door: the page in a GTK window with a WebKitGTK view.
//
// The door composes the window of its parts: the web view with its settings
// and the custom scheme the page's files come through (window_web_view),
// the page's calls and the program's events (window_page_calls), the menu
// bar (window_menu_bar), the window's place and size (window_geometry), its
// icon (window_icon) and, for a second start, the application id it answers
// under on the session bus (window_hand_over asks it).
#pragma once

#include <filesystem>
#include <memory>

#include "ipc/registry.hpp"
#include "shell/app_context.hpp"
#include "shell/app_menu.hpp"

namespace tavrins::shell {

class WindowFrontDoor {
public:
    // `app_folder` holds ".window-state.json" and the view's own data.
    WindowFrontDoor(const AppContext& context, const ipc::Dispatcher& dispatcher, ipc::TaskRuntime& tasks,
                    MenuActions actions, std::filesystem::path app_folder);
    ~WindowFrontDoor();
    WindowFrontDoor(const WindowFrontDoor&) = delete;
    WindowFrontDoor& operator=(const WindowFrontDoor&) = delete;

    // Shows the window "main" with its saved state, runs the event loop
    // until the window closes or Quit is chosen, then writes the window
    // state. A state file that cannot be written costs a diagnostic line,
    // not the run. While it runs, the door answers under the configured
    // application id on the session bus, and a later start that asks for the
    // window (show_running_window) has it brought to the front.
    void run();

    // Ends the event loop as Quit does; from any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrins::shell
