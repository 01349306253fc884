/*
 * Reads and writes the saved window states as one JSON file. Reading turns every failure into an
 * empty map, while writing runs folder, file and flush in that order and reports the first step
 * that failed.
 */
#include "shell/window_state.hpp"

#include <fmt/format.h>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::shell {

WindowStates read_window_states(const std::filesystem::path& app_folder) {
    const auto text = platform::read_whole_file(store::window_state_of(app_folder));
    if (!text) return {};
    auto states = wire::from_json<WindowStates>(*text);
    if (!states) return {};
    return std::move(*states);
}

std::expected<void, std::string> write_window_states(const std::filesystem::path& app_folder,
                                                     const WindowStates& states) {
    platform::DurableChanges changes;
    auto written = changes.make_folders(app_folder);
    // One result is passed along the steps, so a failed step skips the later ones and its error
    // survives to the message below.
    if (written)
        written = changes.write_file(store::window_state_of(app_folder), store::window_state_temporary_of(app_folder),
                                     wire::to_json_pretty(states));
    if (written) written = changes.flush();
    if (!written) {
        using Action = platform::DiskError::Action;
        // The failed action picks the verb, giving a text such as "flush <path>: <reason>"; any
        // action not named here reads as "replace".
        const Action action = written.error().action;
        const char* what = action == Action::MakeFolder ? "create"
                           : action == Action::Write    ? "write"
                           : action == Action::Flush    ? "flush"
                                                        : "replace";
        return std::unexpected(
            fmt::format("{} {}: {}", what, written.error().path.string(), written.error().code.message()));
    }
    return {};
}

}  // namespace tavrins::shell
