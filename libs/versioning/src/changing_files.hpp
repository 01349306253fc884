#pragma once
// What a save point does about a file that someone writes while it is
// saved: the tree is read again, and a file that changes under every read
// makes it refuse with the one message that names the file.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning::detail {

// How often a tree is read before a file that changes under every read
// makes the save point refuse: a writer that saves once is waited out, one
// that keeps writing is named.
inline constexpr int kReadAttempts = 3;

// The refusal for `relative` (components joined by "/") below `root`.
[[nodiscard]] inline VersioningError kept_changing(const std::filesystem::path& root, std::string_view relative) {
    return VersioningError::io(std::make_error_code(std::errc::resource_unavailable_try_again), root / relative,
                               "kept changing while it was read");
}

}  // namespace tavrins::versioning::detail
