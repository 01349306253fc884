// Saved window geometry: ".window-state.json" in the application's folder,
// written when the program ends and read when it starts, so a window opens
// where and how the user left it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "tavrins/wire/codec.hpp"

namespace tavrins::shell {

// One window's state. width/height are the last size the window had while it
// was neither maximised nor full screen, and prev_x/prev_y the position it
// had then, so that a maximised window un-maximises to where it was.
struct WindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;

    friend constexpr auto wire_description(wire::Tag<WindowState>) {
        return wire::record<WindowState>(
                   "WindowState", wire::field("width", &WindowState::width),
                   wire::field("height", &WindowState::height), wire::field("x", &WindowState::x),
                   wire::field("y", &WindowState::y), wire::field("prev_x", &WindowState::prev_x),
                   wire::field("prev_y", &WindowState::prev_y), wire::field("maximized", &WindowState::maximized),
                   wire::field("visible", &WindowState::visible), wire::field("decorated", &WindowState::decorated),
                   wire::field("fullscreen", &WindowState::fullscreen))
            .cases(wire::Case::snake, wire::Case::snake);
    }
};

// Keyed by window label ("main").
using WindowStates = std::map<std::string, WindowState>;

// The states saved in `app_folder`; a file that is missing, unreadable or
// malformed counts as no saved state at all.
[[nodiscard]] WindowStates read_window_states(const std::filesystem::path& app_folder);

// Writes all states into `app_folder` (made when missing) through a sibling
// temporary file, so a crash mid-write
// leaves the previous file intact, and flushes them. The error, a failed
// flush included, is a text for the diagnostic line and nothing more: the
// window has moved or closed already, and a place lost costs only the next
// start's default place, so no call has anything to refuse.
[[nodiscard]] std::expected<void, std::string> write_window_states(const std::filesystem::path& app_folder,
                                                                   const WindowStates& states);

}  // namespace tavrins::shell
