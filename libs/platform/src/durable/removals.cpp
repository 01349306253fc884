// What a step removes: a file, an empty folder, or a tree. This is the one
// way the program removes a tree, whether a step waits for the removal
// (Flushing::Steps) or not.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "failures.hpp"
#include "spread.hpp"
#include "tavrins/platform/durable_changes.hpp"

namespace tavrins::platform {
namespace fs = std::filesystem;

namespace {

// The unlinks waiting on the disk at once.
constexpr unsigned kRemovalThreads = 8;

std::error_code error_or_io() { return errno != 0 ? last_error() : std::make_error_code(std::errc::io_error); }

// What lies below a folder to be removed, on its own file system: its
// files (and links and anything else no folder) and its folders, each folder
// after the one that holds it.
struct TreeListing {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    bool crossed = false;  // a folder mounted elsewhere was left out
};

std::error_code list_within(const fs::path& top, const MountPlace& home, const MountPlaceOf& place_of,
                            TreeListing& listing) {
    // Depth first without recursion, so that no depth of tree runs out of stack.
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
        fs::path folder = std::move(pending.back());
        pending.pop_back();
        const std::optional<MountPlace> place = place_of(folder);
        if (!place) return error_or_io();
        if (*place != home) {
            listing.crossed = true;
            continue;
        }
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return ec;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return ec;
            const fs::file_status status = it->symlink_status(ec);
            if (ec) return ec;
            (fs::is_directory(status) ? pending : listing.files).push_back(it->path());
        }
        if (ec) return ec;
        listing.folders.push_back(std::move(folder));
    }
    return {};
}

// Removes the folder `top` as DurableChanges::remove_tree says.
std::error_code remove_folder_within(const fs::path& top, const MountPlaceOf& place_of) {
    const std::optional<MountPlace> home = place_of(top.parent_path());
    if (!home) return error_or_io();
    TreeListing listing;
    if (std::error_code listed = list_within(top, *home, place_of, listing)) return listed;
    std::vector<std::error_code> codes(listing.files.size());
    run_spread(listing.files.size(), kRemovalThreads, [&](std::size_t i) {
        if (::unlink(listing.files[i].c_str()) != 0 && errno != ENOENT) codes[i] = last_error();
    });
    for (const std::error_code& code : codes) {
        if (code) return code;
    }
    // Each folder after those it holds; one that still holds a mount point
    // stays, as its parents do.
    for (auto it = listing.folders.rbegin(); it != listing.folders.rend(); ++it) {
        if (::rmdir(it->c_str()) != 0 && errno != ENOENT && !(listing.crossed && errno == ENOTEMPTY)) {
            return last_error();
        }
    }
    return listing.crossed ? std::make_error_code(std::errc::cross_device_link) : std::error_code();
}

}  // namespace

std::expected<void, DiskError> DurableChanges::remove(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {};
        if (errno != EISDIR && errno != EPERM) return failed_now(DiskError::Action::Remove, path);
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return failed_now(DiskError::Action::Remove, path);
    }
    forget_removed(path);
    record_write(path);
    note(folder_of(path));
    return {};
}

std::expected<void, DiskError> DurableChanges::remove_at(int folder_fd, const fs::path& folder, std::string_view name) {
    const std::string entry(name);
    if (::unlinkat(folder_fd, entry.c_str(), 0) != 0) {
        if (errno == ENOENT) return {};
        return failed_now(DiskError::Action::Remove, folder / entry);
    }
    if (notes_) {
        forget_removed(folder / entry);
        record_write(folder / entry);
    }
    note(folder);
    return {};
}

std::expected<void, DiskError> DurableChanges::remove_tree(const fs::path& path, const MountPlaceOf& place_of) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return failed_now(DiskError::Action::Remove, path);
    }
    if (!S_ISDIR(st.st_mode)) return remove(path);
    if (std::error_code gone = remove_folder_within(path, place_of))
        return failed(DiskError::Action::Remove, path, gone);
    forget_removed(path, true);
    record_write(path);
    note(folder_of(path));
    return {};
}

}  // namespace tavrins::platform
