#include "tavrins/versioning/first_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "changing_files.hpp"
#include "digest.hpp"
#include "durable_writes.hpp"
#include "snapshot_build.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tavrins/versioning/write_lock.hpp"
#include "tree_copy.hpp"
#include "tree_hash_stream.hpp"
#include "tree_io.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the shared tree reads and copies

namespace {

// The two files one source file is copied to while it is read.
struct CopyTargets {
    platform::WritableFile managed;
    platform::WritableFile snapshot;
    mode_t mode = 0;
    FileStat written;  // the managed file once whole
};

std::expected<platform::WritableFile, VersioningError> create_file(platform::DurableChanges& changes,
                                                                   const fs::path& path, mode_t mode,
                                                                   platform::FileAccess access) {
    return as_versioning_error(changes.make_file(path, mode | S_IWUSR, platform::ExistingFile::Empty, access));
}

// The modes the managed copy's root and each of `folders` below it get
// (managed_folder_mode) for what they are in `source`: those the snapshot
// records, as the next walk of the copy will find them.
std::expected<FolderModes, VersioningError> folder_modes_of(const fs::path& source,
                                                            const std::vector<fs::path>& folders) {
    FolderModes modes;
    modes.below.resize(folders.size());
    const auto mode_of = [](const fs::path& folder, std::uint32_t& mode) -> std::expected<void, VersioningError> {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(folder));
        mode = managed_folder_mode(st.st_mode);
        return {};
    };
    if (auto read =
            run_on_pool(folders.size(), [&](std::size_t i) { return mode_of(source / folders[i], modes.below[i]); });
        !read) {
        return std::unexpected(read.error());
    }
    if (auto read = mode_of(source, modes.root); !read) return std::unexpected(read.error());
    return modes;
}

}  // namespace

std::expected<void, VersioningError> copy_folder_with_first_snapshot(const VersioningStore& store,
                                                                     const fs::path& source, const fs::path& managed,
                                                                     std::span<const std::string_view> left_out) {
    // The managed copy is made as the snapshot build's first step, so that
    // one flush puts both on the disk.
    auto changes = std::make_unique<platform::DurableChanges>();
    auto listing = make_folder_copy(*changes, source, managed, left_out);
    if (!listing) return std::unexpected(listing.error());
    after_listing_seam(source);
    // Every folder is made open to its owner for the copy; its own mode goes
    // on once the files are in.
    auto source_modes = folder_modes_of(source, listing->folders);
    if (!source_modes) return std::unexpected(source_modes.error());

    // The program's own entries are copied as they are; the rest is the tree.
    std::vector<fs::path> tree_files;
    std::vector<CopyJob> own_entries;
    for (fs::path& file : listing->files) {
        if (store::lies_in_records_entry(file)) {
            own_entries.push_back({source / file, managed / file, std::nullopt});
        } else {
            tree_files.push_back(std::move(file));
        }
    }
    sort_tree_paths(tree_files);
    // The snapshot's folders, a depth at a time as they were listed, and
    // where each stands in the listing.
    LevelListing tree_levels;
    std::vector<std::size_t> tree_folder_at;
    std::size_t level_begin = 0;
    for (const std::size_t level_end : listing->level_ends) {
        for (std::size_t i = level_begin; i < level_end; ++i) {
            if (store::lies_in_records_entry(listing->folders[i])) continue;
            tree_levels.folders.push_back(listing->folders[i]);
            tree_folder_at.push_back(i);
        }
        tree_levels.level_ends.push_back(tree_levels.folders.size());
        level_begin = level_end;
    }
    if (auto copied =
            run_on_pool(own_entries.size(), [&](std::size_t i) { return copy_with_mode(*changes, own_entries[i]); });
        !copied) {
        return copied;
    }

    const StoreWriteLock lock = lock_store_writes(store);
    sweep_snapshot_builds(store);
    auto build = SnapshotBuild::start(store, std::move(changes));
    if (!build) return std::unexpected(build.error());
    if (auto made = make_listed_folders(build->changes(), build->folder(), tree_levels); !made) return made;

    std::vector<std::string_view> paths;
    paths.reserve(tree_files.size());
    for (const fs::path& file : tree_files) paths.emplace_back(file.native());
    std::vector<CopyTargets> targets(tree_files.size());
    DigestedTree tree;
    std::sort(tree_folder_at.begin(), tree_folder_at.end(),
              [&](std::size_t a, std::size_t b) { return tree_path_less(listing->folders[a], listing->folders[b]); });
    tree.folder_modes.root = source_modes->root;
    for (const std::size_t at : tree_folder_at) {
        tree.folders.push_back(listing->folders[at]);
        tree.folder_modes.below.push_back(source_modes->below[at]);
    }
    tree.files.reserve(tree_files.size());
    TreeStatCache cache{managed, {}, {}, 0, {}};
    cache.files.reserve(tree_files.size());
    // The first source file, in path order, that changed while it was read:
    // its copy and its snapshot may mix two versions. Whether its writers
    // kept writing it all through the wait for them.
    std::optional<std::size_t> changed;
    bool still_written = false;
    // The source files that were gone when they were to be read, or were
    // removed while they were read (an office program's owner file, gone
    // when its document closed): no part of the tree, which the read's
    // reference already leaves them out of. One replaced by another file of
    // its name is a change, and read again.
    std::vector<std::size_t> vanished;
    // When the read under way began, and the files read without a lease that
    // were still settling then, with their stats as read.
    std::int64_t started = 0;
    std::vector<std::pair<std::size_t, FileStat>> settling;
    const OrderedReadCallbacks callbacks{
        .wants_digest = [](std::size_t, const FileStat&) { return true; },
        .end_file =
            [&](std::size_t i, const FileRead& read) {
                if (read.vanished) {
                    vanished.push_back(i);
                    return;
                }
                if (read.changed && (!changed || (read.writers == Writers::Writing && !still_written))) {
                    changed = i;
                    still_written = read.writers == Writers::Writing;
                } else if (!read.changed && read.writers == Writers::Unknown && still_settling(read.opened, started)) {
                    settling.push_back({i, read.opened});
                }
                tree.files.push_back({tree_files[i], read.size, targets[i].mode, *read.digest});
                cache.files.push_back({tree_files[i].native(), targets[i].written, *read.digest});
            },
        .open_copy = [&](std::size_t i, const FileStat& opened) -> std::expected<void, VersioningError> {
            CopyTargets& to = targets[i];
            to.mode = static_cast<mode_t>(opened.mode & 0777);
            auto made =
                create_file(build->changes(), managed / tree_files[i], to.mode, platform::FileAccess::ReadWrite);
            if (!made) return std::unexpected(made.error());
            to.managed = std::move(*made);
            made = create_file(build->changes(), build->folder() / tree_files[i], kSnapshotFileMode,
                               platform::FileAccess::Write);
            if (!made) return std::unexpected(made.error());
            to.snapshot = std::move(*made);
            return {};
        },
        .write_copy = [&](std::size_t i,
                          std::string_view bytes) { return as_versioning_error(targets[i].managed.write(bytes)); },
        .close_copy = [&](std::size_t i) -> std::expected<void, VersioningError> {
            CopyTargets& to = targets[i];
            const int from = to.managed.descriptor();
            // A clone where the file system has them, else the kernel's copy
            // of the bytes just written, which are still in memory.
            const fs::path managed_file = managed / tree_files[i];
            if (::lseek(from, 0, SEEK_SET) < 0) return std::unexpected(VersioningError::io_from_errno(managed_file));
            if (auto copied = copy_content(from, to.snapshot, true, managed_file); !copied) return copied;
            // Each mode after the bytes, so that a file is read-only once whole.
            if (auto set = as_versioning_error(build->changes().set_mode(to.snapshot, kSnapshotFileMode)); !set) {
                return set;
            }
            if (auto set = as_versioning_error(build->changes().set_mode(to.managed, to.mode)); !set) return set;
            struct stat st {};
            if (::fstat(from, &st) != 0) return std::unexpected(VersioningError::io_from_errno(managed_file));
            to.written = file_stat_of(st);
            // Both files are whole: their bytes can go to the disk while the
            // next files are copied, and the build's flush waits the less.
            platform::start_write_back(from);
            platform::start_write_back(to.snapshot.descriptor());
            if (auto closed = as_versioning_error(to.snapshot.close()); !closed) return closed;
            return as_versioning_error(to.managed.close());
        },
        .after_read = after_read_seam(source, paths),
        .watch_writers = true,
    };
    // A source file someone writes while it is copied is copied again, with
    // the whole tree, since the tree's digest is taken over every byte in
    // order; every file is written anew each time. One that changes under
    // every read makes the creation refuse, naming it, as a save point does.
    // A file that is gone is left out, and the read goes on without it: the
    // tree is what is there, however often files come and go beside it.
    std::optional<TreeHashStream> stream;
    // A file gone since the folder was listed is no part of the copy:
    // whatever the read copied of it goes, and a read again lists it no more.
    const auto leave_out_vanished = [&] {
        for (auto it = vanished.rbegin(); it != vanished.rend(); ++it) {
            (void)build->changes().remove(managed / tree_files[*it]);
            (void)build->changes().remove(build->folder() / tree_files[*it]);
            tree_files.erase(tree_files.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        if (vanished.empty()) return;
        vanished.clear();
        paths.clear();
        for (const fs::path& file : tree_files) paths.emplace_back(file.native());
    };
    const auto read_once = [&](std::optional<std::string>& changed_path) -> std::expected<void, VersioningError> {
        tree.files.clear();
        cache.files.clear();
        changed.reset();
        still_written = false;
        settling.clear();
        targets = std::vector<CopyTargets>(tree_files.size());
        auto opened = TreeHashStream::start();
        if (!opened) return std::unexpected(opened.error());
        stream.emplace(std::move(*opened));
        started = read_start_ns();
        // Each file is written twice besides being read: as many readers as copiers.
        if (auto read = stream->read(source, paths, callbacks, copy_threads()); !read) {
            return std::unexpected(read.error());
        }
        if (changed && still_written) return std::unexpected(kept_changing(source, tree_files[*changed].native()));
        std::int64_t newest = 0;
        for (const auto& [i, opened] : settling) newest = std::max({newest, opened.modified_ns, opened.changed_ns});
        if (!settling.empty()) wait_until_settled(newest);
        for (const auto& [i, opened] : settling) {
            if (rewritten_in_place(source / tree_files[i], opened) && (!changed || i < *changed)) changed = i;
        }
        if (changed) changed_path = tree_files[*changed].native();
        leave_out_vanished();
        return {};
    };
    auto read = read_while_changing(source, read_once);
    if (!read) return read;
    if (auto set = set_folder_modes(build->changes(), managed, listing->folders, *source_modes); !set) return set;
    tree.ref = stream->finish();
    cache.resumes = stream->take_resumes();
    if (auto valid = validate_file_tree_ref(tree.ref); !valid) return std::unexpected(valid.error());
    const std::vector<Placement> placed(tree.files.size(), Placement{Placement::Kind::Copied, {}});
    // The copy is whole: the build's flush puts it on the disk with the
    // snapshot, its folder's entry included.
    if (auto stored = build->finish(store, managed, tree, placed); !stored) return std::unexpected(stored.error());
    cache.ref = tree.ref;
    write_own_tree_stat_cache(store, cache);
    return {};
}

}  // namespace tavrins::versioning
