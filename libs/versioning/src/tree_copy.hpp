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
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"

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

// Removes `root` with everything below it, the files several at a time.
[[nodiscard]] std::expected<void, VersioningError> remove_tree(const std::filesystem::path& root);

// Puts the file a snapshot recorded as `recorded` at `to` some other way than
// copying it out of the store (a link to an equal file outside the store);
// false when it did not, and the file is then copied.
using ReuseFile = std::function<bool(const DigestedFile& recorded, const std::filesystem::path& to)>;

// copy_snapshot_out, offering every file the snapshot's manifest records to
// `reuse` first. Without a manifest every file is copied.
[[nodiscard]] std::expected<void, VersioningError> copy_snapshot_out_reusing(const VersioningStore& store,
                                                                             std::string_view file_tree_ref,
                                                                             const std::filesystem::path& target,
                                                                             const ReuseFile& reuse);

// Stages snapshot `file_tree_ref` at `target` as copy_snapshot_out_reusing
// does, and returns the file tree reference of what was staged, read back
// from `target` while later files are still being placed (each file once it
// is whole, in path order). `once_placed` runs when every file is in place,
// while the last ones are still being read; it must not touch those files.
[[nodiscard]] std::expected<std::string, VersioningError> stage_snapshot(
    const VersioningStore& store, std::string_view file_tree_ref, const std::filesystem::path& target,
    const ReuseFile& reuse, const std::function<std::expected<void, VersioningError>()>& once_placed);

}  // namespace tavrins::versioning::detail
