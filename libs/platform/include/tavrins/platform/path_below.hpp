// Whether a path lies at or below a folder, decided from the two paths as
// written, without touching the disk.
//
// Paths compare by whole components, never by text: "/a/b" lies below "/a",
// "/ab" does not. A separator at the end of either path and a "." step name
// no step. A ".." step, in either path, may climb out of what it seems to be
// below, so a path written with one lies below nothing. Callers that must
// see through links compare canonical paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrins::platform {

// The steps that lead down from `root` to `path`: none for the same folder,
// nothing at all when `path` does not lie at or below `root` (or `root` is
// empty).
[[nodiscard]] std::optional<std::vector<std::string>> steps_below(const std::filesystem::path& path,
                                                                  const std::filesystem::path& root);

// Whether `path` is `root` or lies below it.
[[nodiscard]] bool lies_at_or_below(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tavrins::platform
