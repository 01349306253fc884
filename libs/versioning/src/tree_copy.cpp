/*
 * Lists a source tree, makes its folders at the target, and leaves the files as work that can run
 * in any order. The plain copy plans its jobs first and then hands them to the pool, which relies
 * on every parent folder being there already. The managed folder copy stops after the folders and
 * returns the listing, so its caller places the files.
 */
#include "tree_copy.hpp"

#include <algorithm>

#include "durable_writes.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

std::expected<void, VersioningError> plan_copy(platform::DurableChanges& changes, const fs::path& source,
                                               const fs::path& target, const fs::path& relative,
                                               std::vector<CopyJob>& jobs, std::vector<fs::path>& files,
                                               std::vector<fs::path>* folders) {
    if (auto made = changes.make_folders(target / relative); !made) return std::unexpected(disk_error(made.error()));
    auto listing = list_by_levels(source / relative, [](const fs::path& name, const fs::file_status& status) {
        // Links are skipped here, but other entries that are not folders count as files, unlike in
        // make_folder_copy, which takes regular files only.
        if (store::is_records_entry_name(name.native()) || fs::is_symlink(status)) return Listed::Skip;
        return fs::is_directory(status) ? Listed::Folder : Listed::File;
    });
    if (!listing) return std::unexpected(listing.error());
    const fs::path from = source / relative;
    const fs::path to = target / relative;
    if (auto made = make_listed_folders(changes, to, *listing); !made) return made;
    // Moved out only after make_listed_folders has used it. The caller's vector is replaced,
    // whereas `jobs` and `files` are appended to.
    if (folders != nullptr) *folders = std::move(listing->folders);
    jobs.reserve(jobs.size() + listing->files.size());
    files.reserve(files.size() + listing->files.size());
    for (fs::path& file : listing->files) {
        jobs.push_back({from / file, to / file, std::nullopt});
        // `file` may be moved from because the job above already holds its own joined paths. With
        // `relative` "a", a listed "b/c" is recorded as "a/b/c".
        files.push_back(relative.empty() ? std::move(file) : relative / file);
    }
    return {};
}

}  // namespace detail

using namespace detail;

std::expected<void, VersioningError> copy_file_tree(const fs::path& source, const fs::path& target) {
    // A plain copy: its callers flush nothing of it.
    platform::DurableChanges changes(platform::Flushing::None);
    std::vector<CopyJob> jobs;
    std::vector<fs::path> files;
    if (auto planned = plan_copy(changes, source, target, {}, jobs, files); !planned) return planned;
    // The jobs leave `mode` empty, so each file takes its source's mode. `changes` and `jobs` are
    // shared by the pool's threads and stay alive until it returns.
    return run_on_pool(jobs.size(), [&](std::size_t i) { return copy_with_mode(changes, jobs[i]); });
}

std::expected<LevelListing, VersioningError> detail::make_folder_copy(platform::DurableChanges& changes,
                                                                      const fs::path& source, const fs::path& target,
                                                                      std::span<const std::string_view> left_out) {
    // The copy's own entry is noted even where the folder was made before.
    auto made = changes.make_folders(target.parent_path());
    // Runs only if the parents were made; otherwise `made` still carries the first error to the
    // check below.
    if (made) made = changes.make_folder(target, 0755, true);
    if (!made) return std::unexpected(disk_error(made.error()));
    auto listing = list_by_levels(source, [&](const fs::path& name, const fs::file_status& status) {
        // The whole name has to match, so leaving out "build" does not leave out "build2".
        if (std::find(left_out.begin(), left_out.end(), name.native()) != left_out.end()) return Listed::Skip;
        if (fs::is_directory(status)) return Listed::Folder;
        return fs::is_regular_file(status) ? Listed::File : Listed::Skip;
    });
    if (!listing) return std::unexpected(listing.error());
    if (auto listed = make_listed_folders(changes, target, *listing); !listed) return std::unexpected(listed.error());
    return listing;
}

}  // namespace tavrins::versioning
