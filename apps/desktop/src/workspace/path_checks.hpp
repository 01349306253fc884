// The checks that turn identifiers and paths from outside into safe values,
// and the layout of a workspace on disk:
//
//   <store root>/workspaces/<workspace id>/source       the managed copy
//   <store root>/workspaces/<workspace id>/.tavrins     its versioning store
//
// Every refusal is a bare `forbidden` or `notFound`: the page learns only the kind.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime/app_runtime.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::workspace {

// The one rule for an id from outside (a workspace, bundle or device id):
// one or more ASCII letters, digits, hyphens or underscores, so that it can
// stand as one path component. Returned unchanged; anything else is a bare
// `forbidden`. There is no length limit here: only creating a workspace
// bounds its id (see kMaxWorkspaceIdBytes).
[[nodiscard]] wire::CommandResult<std::string> validate_identifier(std::string_view text);

// A path from outside: absolute, no NUL, no ".." component, existing, not
// itself a symbolic link (a link further up is resolved), returned in
// canonical form.
[[nodiscard]] wire::CommandResult<std::filesystem::path> canonicalize_source_path(const std::filesystem::path& path);

// As canonicalize_source_path, and the result must be a directory.
[[nodiscard]] wire::CommandResult<std::filesystem::path> canonicalize_source_dir(const std::filesystem::path& path);

// The store root's folder of managed workspaces, one folder per workspace.
inline constexpr std::string_view kWorkspacesFolderName = store::kWorkspacesFolderName;

// The longest workspace id: one folder name (255 bytes at most) with room
// left for the names derived from the id beside it, such as its first
// checkpoint "<id>-initial-import" and its import record
// "<id>-ra-micro-import.json" with their temporaries.
inline constexpr std::size_t kMaxWorkspaceIdBytes = 200;

// The longest display name, bounded as ids are: a name is shown, listed with
// every workspace on every listing and written into records, so one long
// name would slow every later call.
inline constexpr std::size_t kMaxDisplayNameBytes = 200;

// A display name from outside, kept as given (untrimmed, possibly empty):
// a bare `forbidden` when it is longer than kMaxDisplayNameBytes bytes or
// holds a NUL, which would end it early wherever it is handed on as a C text.
[[nodiscard]] wire::CommandResult<void> validate_display_name(std::string_view name);

// <store root>/workspaces/<id> after the id check, and `forbidden` for an id
// too long to name its folders; touches no file.
[[nodiscard]] wire::CommandResult<std::filesystem::path> workspace_root_path(const runtime::AppRuntime& runtime,
                                                                             std::string_view workspace_id);

// Whether <dir>/.git can be looked at (links followed): a folder, or the
// file of a linked worktree or submodule.
[[nodiscard]] bool has_git_dir(const std::filesystem::path& dir);

// A path as text; bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// Removes a folder this operation made, with everything in it, unless the
// operation reached its end and kept it. A folder the operation did not
// make is never removed. Errors of the removal are ignored: the operation's
// own error is the one worth reporting.
class FolderCleanup {
public:
    FolderCleanup(std::filesystem::path folder, bool owned) : folder_(std::move(folder)), owned_(owned) {}
    FolderCleanup(const FolderCleanup&) = delete;
    FolderCleanup& operator=(const FolderCleanup&) = delete;
    ~FolderCleanup();
    void keep() { owned_ = false; }

private:
    std::filesystem::path folder_;
    bool owned_;
};

// Whether either path lies inside the other, comparing whole components.
[[nodiscard]] bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavrins::app::workspace
