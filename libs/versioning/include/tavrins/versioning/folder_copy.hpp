// Copying a plain folder fast: every folder is made first, then the files
// are copied several at a time by the kernel (the copy a managed workspace
// starts from).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning {

// Copies the folders and regular files of `source` into `target` (created
// with its parents; files there are replaced), each file with its permission
// bits. Symbolic links are neither followed nor copied, and named pipes,
// sockets and device files are skipped, since opening one could block. An
// entry whose name is in `left_out` is skipped at any depth, with everything
// under it. A failure leaves what was copied so far.
[[nodiscard]] std::expected<void, VersioningError> copy_folder(const std::filesystem::path& source,
                                                               const std::filesystem::path& target,
                                                               std::span<const std::string_view> left_out);

}  // namespace tavrins::versioning
