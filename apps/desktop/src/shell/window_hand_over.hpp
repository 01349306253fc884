// A second start on the same data folder asks the running instance for its
// window over the session bus instead of opening another.
#pragma once

#include <cstdint>
#include <string>

namespace tavrins::shell {

// What a start got when it asked the running instance for its window.
enum class WindowHandOver : std::uint8_t {
    Shown,         // the running window was brought to the front
    NotListening,  // nothing answers under the application id (yet)
    NoSessionBus,  // no session bus to ask over
};

// Asks the instance that runs its window under `application_id` on the
// session bus to show it, without ever taking the id itself.
[[nodiscard]] WindowHandOver show_running_window(const std::string& application_id);

}  // namespace tavrins::shell
