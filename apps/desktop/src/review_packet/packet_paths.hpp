// Workspace-relative paths named by review packets, and how the files they
// name are looked at inside a managed source folder.
//
// A packet's path never leads out of the managed folder: every folder on
// the way is examined without following links, and a link anywhere on the
// way refuses the path, so a linked parent folder cannot point elsewhere.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tavrins/versioning/review_text.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::review_packet {

// A review path that may also be written: no component is ".git", so no
// packet can rewrite a repository's own files.
[[nodiscard]] wire::CommandResult<void> validate_write_path(std::string_view path);

// What a relative path names under a managed folder.
enum class EntryKind {
    Missing,  // it, or a folder on its way, does not exist
    File,     // a regular file
    Directory,
    Link,          // the entry itself is a symbolic link that resolves
    DanglingLink,  // the entry itself is a symbolic link that does not resolve
    Special,       // a device, pipe or socket
    LinkedParent,  // a folder on the way is a symbolic link
    Unexaminable,  // the entry or a folder on its way cannot be examined
};

struct ManagedEntry {
    std::filesystem::path absolute;
    EntryKind kind = EntryKind::Missing;
};

// Examines `relative` (already a valid review path) under `root` without
// following any link.
[[nodiscard]] ManagedEntry inspect_managed_entry(const std::filesystem::path& root, std::string_view relative);

// Reads at most `limit` bytes of a regular file, refusing a link in its
// place; the system's error on failure.
[[nodiscard]] std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& file,
                                                                            std::optional<std::size_t> limit);

}  // namespace tavrins::app::review_packet
