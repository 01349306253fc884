/*
 * Lists a tree one depth at a time and makes such a listing's folders again under another root.
 * Both halves work on the pool within a depth and finish that depth before the next. They share
 * the LevelListing layout: folder paths relative to the root, shallowest first, with `level_ends`
 * marking where each depth stops.
 */
#include "tree_copy.hpp"

#include "durable_writes.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

std::expected<LevelListing, VersioningError> list_by_levels(const fs::path& root, const ClassifyEntry& classify) {
    LevelListing listing;
    // The empty path stands for the root itself, so its entries get plain relative names. The root
    // is not listed among the folders.
    std::vector<fs::path> level{fs::path{}};
    while (!level.empty()) {
        // Each job fills only its own slot, so the workers need no lock and the merge does not
        // depend on which finishes first.
        std::vector<std::vector<fs::path>> found_folders(level.size());
        std::vector<std::vector<fs::path>> found_files(level.size());
        auto listed = run_on_pool(level.size(), [&](std::size_t i) -> std::expected<void, VersioningError> {
            std::error_code ec;
            const fs::path folder = root / level[i];
            fs::directory_iterator it(folder, ec);
            if (ec) return std::unexpected(VersioningError::io(ec, folder));
            for (const fs::directory_iterator end; it != end; it.increment(ec)) {
                if (ec) return std::unexpected(VersioningError::io(ec, folder));
                const fs::path name = it->path().filename();
                // The status is that of the entry itself, so `classify` sees a link as a link and
                // not as the folder it may point to.
                const fs::file_status status = it->symlink_status(ec);
                // Gone since the folder was listed: the tree is what is there.
                if (ec == std::errc::no_such_file_or_directory) {
                    ec.clear();
                    continue;
                }
                if (ec) return std::unexpected(VersioningError::io(ec, folder / name));
                switch (classify(name, status)) {
                    case Listed::Skip:
                        break;
                    case Listed::Folder:
                        found_folders[i].push_back(level[i] / name);
                        break;
                    case Listed::File:
                        found_files[i].push_back(level[i] / name);
                        break;
                }
            }
            // A failed increment turns the iterator into the end one, which leaves the loop before
            // the check inside it runs. Without this check a listing cut short would pass as
            // whole.
            if (ec) return std::unexpected(VersioningError::io(ec, folder));
            return {};
        });
        if (!listed) return std::unexpected(listed.error());
        level.clear();
        // Folders are joined parent by parent, which keeps siblings next to each other, as the
        // runs in make_listed_folders need.
        for (std::size_t i = 0; i < found_folders.size(); ++i) {
            level.insert(level.end(), found_folders[i].begin(), found_folders[i].end());
            listing.files.insert(listing.files.end(), std::make_move_iterator(found_files[i].begin()),
                                 std::make_move_iterator(found_files[i].end()));
        }
        if (level.empty()) break;
        listing.folders.insert(listing.folders.end(), level.begin(), level.end());
        // With a and b in the root and c in a, `folders` is a, b, a/c and `level_ends` is 2, 3.
        listing.level_ends.push_back(listing.folders.size());
    }
    return listing;
}

std::expected<void, VersioningError> make_listed_folders(platform::DurableChanges& changes, const fs::path& target,
                                                         const LevelListing& listing) {
    std::size_t begin = 0;
    // A depth starts only once the one above is made, since its folders are opened as parents
    // here.
    for (const std::size_t end : listing.level_ends) {
        // One parent's new folders are made by one thread, through a handle
        // on the parent: made side by side, they would wait on its lock.
        const std::vector<std::size_t> runs = folder_runs(
            end - begin, [&](std::size_t i) -> std::string_view { return listing.folders[begin + i].native(); });
        // Neighbouring bounds enclose one run: a/x, a/y, b/z give 0, 2, 3 and so two jobs. At
        // least one bound is needed even for an empty depth, or the subtraction would wrap.
        auto made = run_on_pool(runs.size() - 1, [&](std::size_t run) -> std::expected<void, VersioningError> {
            FolderHandle parents(target);
            for (std::size_t i = runs[run]; i < runs[run + 1]; ++i) {
                const auto [parent, name] = folder_and_name(listing.folders[begin + i].native());
                const int parent_fd = parents.at(parent);
                if (parent_fd < 0) return std::unexpected(VersioningError::io_from_errno(parents.folder()));
                if (auto made = changes.make_folder_at(parent_fd, parents.folder(), name, 0755, true); !made) {
                    return std::unexpected(disk_error(made.error()));
                }
            }
            return {};
        });
        if (!made) return made;
        begin = end;
    }
    return {};
}

}  // namespace detail

}  // namespace tavrins::versioning
