// How a change to the disk fails: every change of the durable unit
// (durable_changes.hpp) answers with this value, naming the path it was
// changing and the system's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrins::platform {

struct DiskError {
    enum class Action : std::uint8_t { MakeFolder, Write, Rename, Link, Remove, Flush };
    Action action = Action::Write;
    std::filesystem::path path;
    std::error_code code;

    // The system's text and the path as messages show it from `anchors`
    // (shown_path): "No space left on device: workspace-store/…/manifest.json".
    [[nodiscard]] std::string message(std::span<const std::string_view> anchors) const;
};

}  // namespace tavrins::platform
