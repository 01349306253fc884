#pragma once
// Copying files into and out of the store: the content copy (clone, in-kernel
// copy, or plain reads), a small bounded pool that runs copies side by side,
// and the plan of a whole folder's copy.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "tavrins/versioning/error.hpp"

namespace tavrins::versioning::detail {

// A shared-extent clone where the file system offers one, else in-kernel
// copying, else plain reads (also for anything that is no regular file).
[[nodiscard]] std::expected<void, VersioningError> copy_content(int from, int to, bool regular);

// Runs `work(i)` for every i below `count` on a small bounded pool; the first
// failure stops the others from taking more.
[[nodiscard]] std::expected<void, VersioningError> run_on_pool(
    std::size_t count, const std::function<std::expected<void, VersioningError>(std::size_t)>& work);

struct CopyJob {
    std::filesystem::path from;
    std::filesystem::path to;
    std::optional<mode_t> mode;  // the source's own when empty
};

[[nodiscard]] std::expected<void, VersioningError> copy_with_mode(const CopyJob& job);

// Walks `source`, creating every folder below `target` at once and
// collecting the files to copy (`files` holds their paths below `source`).
[[nodiscard]] std::expected<void, VersioningError> plan_copy(const std::filesystem::path& source,
                                                             const std::filesystem::path& target,
                                                             const std::filesystem::path& relative,
                                                             std::vector<CopyJob>& jobs,
                                                             std::vector<std::filesystem::path>& files);

}  // namespace tavrins::versioning::detail
