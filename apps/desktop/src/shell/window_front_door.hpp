// The window front door: the page in a GTK window with a WebKitGTK view.
//
// The page's files come through the custom scheme "tavrins" (origin
// tavrins://localhost, which must never change: the page keeps its
// preferences in the view's local storage of that origin). Calls arrive
// through the script message handler "tavrins" and go through the same
// PageBridge as the serve front door's; answers and events go back by
// evaluated script (shell/window_messages.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ipc/registry.hpp"
#include "shell/app_context.hpp"
#include "shell/app_menu.hpp"

namespace tavrins::shell {

inline constexpr std::string_view kWindowScheme = "tavrins";
inline constexpr std::string_view kWindowOrigin = "tavrins://localhost";

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY).
[[nodiscard]] bool display_named_in_environment();

// Connects to the display; false when it cannot be opened. Call once, on
// the thread that will run the window, before anything else of the door.
[[nodiscard]] bool open_window_display();

// What a start got when it asked the running instance for its window.
enum class WindowHandOver : std::uint8_t {
    Shown,         // the running window was brought to the front
    NotListening,  // nothing answers under the application id (yet)
    NoSessionBus,  // no session bus to ask over
};

// Asks the instance that runs its window under `application_id` on the
// session bus to show it, without ever taking the id itself.
[[nodiscard]] WindowHandOver show_running_window(const std::string& application_id);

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
