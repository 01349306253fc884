#pragma once
// What a save point does about a file that someone writes while it is
// saved: the tree is read again, and a file that changes under every read
// makes it refuse with the one message that names the file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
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

// Reads the tree at `root` by `once(changed)` again while a read names in
// `changed` a file (components joined by "/") that changed or vanished under
// it, at most kReadAttempts times in all; then refuses, naming that file.
template <class Once>
[[nodiscard]] auto read_while_changing(const std::filesystem::path& root, Once once)
    -> decltype(once(std::declval<std::optional<std::string>&>())) {
    for (int attempt = 1;; ++attempt) {
        std::optional<std::string> changed;
        auto read = once(changed);
        if (!read || !changed) return read;
        if (attempt == kReadAttempts) return std::unexpected(kept_changing(root, *changed));
    }
}

}  // namespace tavrins::versioning::detail
