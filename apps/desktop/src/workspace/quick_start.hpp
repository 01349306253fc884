// Quick start: a new project folder written from one of the built-in
// starters, then brought in as a managed workspace. Nothing is fetched or
// installed; the starter files are part of the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "runtime/app_runtime.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::workspace {

struct StarterFile {
    std::string_view path;  // relative, "/" between segments
    std::string_view text;  // CR LF line ends, a line break after the last line
};

// The starter's files in the order they are written.
[[nodiscard]] std::span<const StarterFile> starter_files(WorkspaceQuickStartTemplateDto starter);

// The text the starter writes for `file` in a project named `display_name`:
// the project and package names filled in.
[[nodiscard]] std::string starter_text(const StarterFile& file, std::string_view display_name);

// The display name trimmed, when it can name a folder on every desktop system.
[[nodiscard]] wire::CommandResult<std::string> validate_quick_start_folder_name(std::string_view name);

// Lower-case ASCII letters and digits of the trimmed name, every other run as
// one "-", no "-" at either end; "tavrins-project" when nothing is left.
[[nodiscard]] std::string quick_start_package_name(std::string_view display_name);

// Whether listing the folder yields at least one entry.
[[nodiscard]] wire::CommandResult<bool> quick_start_folder_has_entries(const std::filesystem::path& folder);

// Writes the starter's files into `folder` with the project and package
// names filled in, as part of `changes`'s step: on the disk once the caller
// flushes it.
[[nodiscard]] wire::CommandResult<void> expand_quick_start_template(platform::DurableChanges& changes,
                                                                    WorkspaceQuickStartTemplateDto starter,
                                                                    const std::filesystem::path& folder,
                                                                    std::string_view display_name);

struct NewQuickStart {
    std::string workspace_id;
    std::string display_name;  // the workspace keeps it untrimmed; the folder is named after it trimmed
    std::filesystem::path parent_path;
    WorkspaceQuickStartTemplateDto starter = WorkspaceQuickStartTemplateDto::Empty;
};

// Makes <parent>/<trimmed name> (or takes it when it exists and is empty),
// writes the starter and creates the workspace from it. A folder this call
// made is removed again when anything after it fails; the folder stays on
// success and is recorded as the workspace's source. Its mark
// (quick_start_mark.hpp) stands from before the folder is made until the row
// is written or the folder is removed again, so that a quick start cut off
// in between is taken back by the next start.
[[nodiscard]] wire::CommandResult<runtime::WorkspaceRecord> create_quick_start_workspace(
    const runtime::AppRuntime& runtime, const NewQuickStart& request);

}  // namespace tavrins::app::workspace
