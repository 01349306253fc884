// Bringing a folder in as a workspace's managed copy together with the
// store's first snapshot of it, from one read of the folder.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

// Copies `source` into `managed` (folders and regular files with their
// permission bits; links, pipes, sockets and devices left out, since opening
// one could block; names in `left_out` skipped at any depth, with everything
// under them), and stores the snapshot of the copy's tree under its
// reference while doing so. Each file is read once: its bytes are written to
// the managed copy and hashed for the tree's reference and the file's digest
// on the way, and the snapshot's file is a clone of the managed one where the
// file system can clone, else a copy of it taken while it is still in memory
// (never a link: the managed copy is edited, the snapshot never). The stat
// cache then vouches for the managed copy, so a checkpoint of it right after
// reads nothing. `.tavrins` entries are copied but, as ever, are no part of
// the snapshot.
[[nodiscard]] std::expected<void, VersioningError> copy_folder_with_first_snapshot(
    const VersioningStore& store, const std::filesystem::path& source, const std::filesystem::path& managed,
    std::span<const std::string_view> left_out);

}  // namespace tavrins::versioning
