// What every change of the unit shares: its failure naming the path, and
// the folder whose entry a change makes.
#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <system_error>

#include "tavrins/platform/disk_error.hpp"

namespace tavrins::platform {

[[nodiscard]] inline std::error_code last_error() { return {errno, std::generic_category()}; }

[[nodiscard]] inline std::unexpected<DiskError> failed(DiskError::Action action, const std::filesystem::path& path,
                                                       std::error_code code) {
    return std::unexpected(DiskError{action, path, code});
}

// The failure errno tells of now.
[[nodiscard]] inline std::unexpected<DiskError> failed_now(DiskError::Action action,
                                                           const std::filesystem::path& path) {
    return failed(action, path, last_error());
}

// The folder that holds `path`'s entry; "." for a bare name.
[[nodiscard]] inline std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace tavrins::platform
