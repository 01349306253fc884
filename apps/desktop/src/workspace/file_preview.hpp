// Paths the page names inside a managed copy, and the bounded preview of one
// of its files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tavrins/wire/ipc_types.hpp"
#include "workspace/records.hpp"

namespace tavrins::app::workspace {

// The canonical entry that `requested` (relative) names inside
// `managed_path`: the one entry the file tree lists with that path, else the
// entry at that path. The path is read with "\" as a character of a name, as
// the tree shows it, and where that names no entry with "\" as a separator
// too; where the path as sent names no entry, the path trimmed of white
// space is tried, so a name that begins or ends in a blank is found and so
// is a path typed with blanks around it. A path that no reading keeps inside
// by `platform::stays_inside` (a leading separator, a NUL, a drive in any
// component, "..") is `forbidden` before anything is looked at, and so is
// one that leaves with "\" as a separator where no name holds it; a path the
// tree lists for several entries is `internal` with a message that says so;
// a missing entry is `notFound`; one that resolves outside the copy is
// `forbidden`.
struct ResolvedWorkspacePath {
    std::filesystem::path entry;
    std::string relative;  // the reading that named it
};
[[nodiscard]] wire::CommandResult<ResolvedWorkspacePath> resolve_requested_path(
    const std::filesystem::path& managed_path, std::string_view requested);
// The entry of `resolve_requested_path` alone.
[[nodiscard]] wire::CommandResult<std::filesystem::path> resolve_workspace_path(
    const std::filesystem::path& managed_path, std::string_view requested);

// `requested` trimmed, with every "\" as "/".
[[nodiscard]] std::string normalized_request_path(std::string_view requested);

inline constexpr std::size_t kPreviewKeptBytes = 524288;
inline constexpr std::size_t kPreviewReadBytes = kPreviewKeptBytes + 1;

// At most the first 512 KiB of one regular file: text when they are UTF-8
// without zero bytes (a cut inside a character is moved back to the last
// whole one), else binary without its bytes.
[[nodiscard]] wire::CommandResult<WorkspaceReadFileResp> read_workspace_file_preview(
    const std::filesystem::path& managed_path, std::string_view requested);

}  // namespace tavrins::app::workspace
