#include "tavrins/versioning/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/folder_removal.hpp"
#include "tavrins/platform/real_folder.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/store/shown_path.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_removal.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tavrins/versioning/write_lock.hpp"
#include "tree_copy.hpp"
#include "tree_io.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the shared tree reads and copies

namespace {

constexpr std::string_view kCheckpointPrefix = "checkpoint:";

// The fixed folders of a store's restores and reclaims, in its versioning
// root. What a crash leaves under them is finished at the next start
// (sweep_interrupted_restores: a backup whose target is missing moved back,
// the rest handed to the removal) or by the next restore; the program's
// recovery table lists them with every other such mark.
fs::path stage_path(const VersioningStore& store) { return store.versioning_root / store::kRestoreStageName; }
fs::path backup_path(const VersioningStore& store) { return store.versioning_root / store::kRestoreBackupName; }
fs::path kept_path(const VersioningStore& store) { return store.versioning_root / store::kReclaimKeptName; }
fs::path kept_draft_path(const VersioningStore& store) { return store.versioning_root / store::kReclaimKeptDraftName; }

// Whether `path` leads to something, through a link too.
bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether anything, a link included, stands at `path` itself.
bool name_is_taken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Never into a folder mounted below `path`: the fixed folders hold trees
// that were the managed copy, and whatever a user mounted in there is not
// the store's to remove.
std::expected<void, VersioningError> remove_if_present(const fs::path& path) {
    if (const std::error_code ec = platform::remove_folder_tree(path))
        return std::unexpected(VersioningError::io(ec, path));
    return {};
}

// Renames as part of `changes`'s step, naming both paths when it fails.
std::expected<void, VersioningError> rename_naming_both(platform::DurableChanges& changes, const fs::path& from,
                                                        const fs::path& to) {
    if (auto moved = changes.rename(from, to); !moved) {
        return std::unexpected(
            VersioningError::io(moved.error().code, from, fmt::format("to {}", store::shown_path(to))));
    }
    return {};
}

// One rename that is on the disk when it returns.
std::expected<void, VersioningError> move_durably(const fs::path& from, const fs::path& to) {
    platform::DurableChanges changes;
    if (auto moved = rename_naming_both(changes, from, to); !moved) return moved;
    return end_step(changes);
}

// The files of the tree being replaced whose bytes the stat cache vouches
// for, as it does for a save point of an unchanged tree. A staged file the
// snapshot records with the same digest and mode can then be a hard link to
// one of them instead of a copy: the managed copy is outside the store, so
// no managed file ever shares an inode with a snapshot. Each such file gives
// its inode to one staged file at most, and only while it has no other name,
// so that once the old tree is removed every restored file has one name.
//
// The cache and the manifest are both in path order: a staged file finds
// the replaced file at its own path by a search of the cache, and only the
// replaced files that do not fit at their own path are kept by digest, so
// a restore of a large tree that changed little holds no map of it.
class ReplacedFiles {
public:
    ReplacedFiles(const VersioningStore& store, const fs::path& target, const DigestManifest* wanted)
        : target_(target) {
        cache_ = read_tree_stat_cache(store);
        if (!cache_ || cache_->root != target || !wanted) {
            cache_.reset();
            return;
        }
        const std::size_t count = cache_->files.size();
        taken_ = std::vector<std::atomic<bool>>(count);
        linked_ = std::vector<std::atomic<bool>>(count);
        at_own_path_ = std::vector<std::atomic<bool>>(count);
        fits_own_path_.assign(count, false);
        auto entries = wanted->entries();
        DigestManifest::Entry entry;
        bool have_entry = entries.next(entry);
        for (std::size_t i = 0; i < count; ++i) {
            const CachedFile& file = cache_->files[i];
            while (have_entry && scanned_path_less(entry.relative, file.relative)) have_entry = entries.next(entry);
            // Kept for the staged file at its own path when that one is
            // equal; any other may stand in for a moved or copied file.
            if (have_entry && entry.relative == file.relative && fits(file, entry.digest, entry.size, entry.mode)) {
                fits_own_path_[i] = true;
            } else {
                elsewhere_.emplace(digest_key(file.digest), i);
            }
        }
    }

    // Links an equal file of the replaced tree to `to`; false when none can
    // serve (the staged file is then copied from the snapshot).
    bool link_into(platform::DurableChanges& changes, const PlannedFile& wanted, const fs::path& to) {
        if (!cache_) return false;
        if (const std::optional<std::size_t> own = at_path(wanted.relative); own && fits_own_path_[*own]) {
            if (!try_link(changes, *own, to)) return false;
            at_own_path_[*own] = true;
            return true;
        }
        const auto [first, last] = elsewhere_.equal_range(digest_key(wanted.digest));
        for (auto it = first; it != last; ++it) {
            if (fits(cache_->files[it->second], wanted.digest, wanted.size, wanted.mode) &&
                try_link(changes, it->second, to))
                return true;
        }
        return false;
    }

    // What a read back of the stage may go on from: the replaced tree's
    // stream, as far as its files were linked into the stage in its order.
    [[nodiscard]] ReusedStream stream() const {
        if (!cache_) return {};
        return {&*cache_, [this](std::size_t i, std::string_view relative) {
                    return i < cache_->files.size() && at_own_path_[i] && cache_->files[i].relative == relative;
                }};
    }

    // Where the files it linked into the stage stand in the replaced tree.
    [[nodiscard]] std::vector<std::string_view> linked_paths() const {
        std::vector<std::string_view> paths;
        for (std::size_t i = 0; i < linked_.size(); ++i) {
            if (linked_[i]) paths.push_back(cache_->files[i].relative);
        }
        return paths;
    }

private:
    static bool fits(const CachedFile& file, const FileDigest& digest, std::uint64_t size, std::uint32_t mode) {
        return file.digest == digest && file.stat.size == size && (file.stat.mode & 07777) == (mode & 07777);
    }

    // The cache's file at `relative`, if it has one.
    [[nodiscard]] std::optional<std::size_t> at_path(std::string_view relative) const {
        const auto& files = cache_->files;
        const auto found = std::lower_bound(files.begin(), files.end(), relative, [](const CachedFile& f, auto r) {
            return scanned_path_less(f.relative, r);
        });
        if (found == files.end() || found->relative != relative) return std::nullopt;
        return static_cast<std::size_t>(found - files.begin());
    }

    bool try_link(platform::DurableChanges& changes, std::size_t i, const fs::path& to) {
        if (taken_[i].exchange(true)) return false;
        const CachedFile& file = cache_->files[i];
        const fs::path from = target_ / file.relative;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
        const FileStat now = detail::file_stat_of(st);
        // Another device, too many links, a file system without links: the
        // copy is as good.
        if (!cache_->trusts(file.stat, now) || !changes.link(from, to)) return false;
        linked_[i] = true;
        return true;
    }

    fs::path target_;
    std::optional<TreeStatCache> cache_;
    std::vector<std::atomic<bool>> taken_;
    std::vector<std::atomic<bool>> linked_;
    std::vector<std::atomic<bool>> at_own_path_;  // linked for the staged file at the same path
    std::vector<bool> fits_own_path_;             // equal to the staged file at the same path
    std::unordered_multimap<std::string, std::size_t> elsewhere_;
};

// Makes a symbolic link at `to` that points where the one at `from` does.
std::expected<void, VersioningError> recreate_symlink(platform::DurableChanges& changes, const fs::path& from,
                                                      const fs::path& to) {
    std::error_code ec;
    const fs::path points_to = fs::read_symlink(from, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, from));
    return with_store_error(changes.symlink(points_to, to));
}

// Recreates the entry `from` at `to` with everything below it: folders with
// their modes, files as links (copies where a link fails), symbolic links as
// links; anything else is left out.
std::expected<void, VersioningError> recreate_entry(platform::DurableChanges& changes, const fs::path& from,
                                                    const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(from));
    if (S_ISREG(st.st_mode)) {
        if (changes.link(from, to)) return {};
        return copy_with_mode(changes, {from, to, static_cast<mode_t>(st.st_mode & 07777)});
    }
    if (S_ISLNK(st.st_mode)) return recreate_symlink(changes, from, to);
    if (!S_ISDIR(st.st_mode)) return {};
    if (auto made = with_store_error(changes.make_folder(to, 0700)); !made) return made;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, from));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec, from));
        if (auto inner = recreate_entry(changes, it->path(), to / it->path().filename()); !inner) return inner;
    }
    if (ec) return std::unexpected(VersioningError::io(ec, from));
    if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return std::unexpected(VersioningError::io_from_errno(to));
    return {};
}

// Makes `stage`/`relative` a folder unless something that is no folder
// stands there or above it; missing folders get the modes of the target's.
// False when a restored file stands in the way.
std::expected<bool, VersioningError> make_folder_unless_taken(platform::DurableChanges& changes, const fs::path& target,
                                                              const fs::path& stage, const fs::path& relative) {
    fs::path walked;
    for (const fs::path& component : relative) {
        walked /= component;
        const fs::path at = stage / walked;
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        struct stat original {};
        const mode_t mode = ::lstat((target / walked).c_str(), &original) == 0 ? original.st_mode & 07777 : 0755;
        if (auto made = with_store_error(changes.make_folder(at, mode)); !made) return std::unexpected(made.error());
        if (::chmod(at.c_str(), mode) != 0) return std::unexpected(VersioningError::io_from_errno(at));
    }
    return true;
}

// No snapshot holds symbolic links, so those of the tree being replaced
// would vanish with it, and so would its ".tavrins" entries, which are the
// program's own and no part of any tree. They are carried into the stage,
// each where it stood, unless a restored file takes that place. Its empty
// folders are carried too only for a snapshot that records no folders (one
// written before snapshots did), which may have been taken for trees whose
// empty folders differed; a snapshot that records them brings its own.
std::expected<void, VersioningError> carry_unrecorded_entries(platform::DurableChanges& changes, const fs::path& target,
                                                              const fs::path& stage, bool empty_folders,
                                                              const fs::path& relative = {}) {
    std::error_code ec;
    fs::directory_iterator it(target / relative, ec);
    if (ec) return std::unexpected(VersioningError::io(ec, target / relative));
    bool empty = true;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec, target / relative));
        empty = false;
        const fs::path name = it->path().filename();
        const fs::path entry = relative / name;
        if (store::is_records_entry_name(name.native())) {
            struct stat st {};
            if (::lstat((stage / entry).c_str(), &st) == 0) continue;
            auto made = make_folder_unless_taken(changes, target, stage, relative);
            if (!made) return std::unexpected(made.error());
            if (!*made) continue;
            if (auto carried = recreate_entry(changes, target / entry, stage / entry); !carried) return carried;
            continue;
        }
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(VersioningError::io(ec, target / entry));
        if (fs::is_directory(status)) {
            if (auto inner = carry_unrecorded_entries(changes, target, stage, empty_folders, entry); !inner)
                return inner;
            continue;
        }
        if (!fs::is_symlink(status)) continue;
        struct stat st {};
        if (::lstat((stage / entry).c_str(), &st) == 0) continue;
        auto made = make_folder_unless_taken(changes, target, stage, relative);
        if (!made) return std::unexpected(made.error());
        if (!*made) continue;
        if (auto carried = recreate_symlink(changes, target / entry, stage / entry); !carried) return carried;
    }
    if (ec) return std::unexpected(VersioningError::io(ec, target / relative));
    if (empty && empty_folders && !relative.empty()) {
        if (auto made = make_folder_unless_taken(changes, target, stage, relative); !made) {
            return std::unexpected(made.error());
        }
    }
    return {};
}

// The restore itself is done (or has failed for another reason); a folder
// that will not go away only costs space, and the next restore or start
// clears it.
void remove_left_over(const fs::path& folder, std::string_view checkpoint_id) {
    if (auto removed = remove_if_present(folder); !removed) {
        fmt::print(stderr, "tavrins: restoring checkpoint {}: could not remove {}: {}\n", checkpoint_id,
                   folder.string(), removed.error().message());
    }
}

// Writes the stat cache of the restored tree: every staged file was read
// back into the reference the manifest names, so the snapshot's digest
// manifest (when it lists exactly those files with those sizes) gives each
// file's digest, and its stat is the one it was read back with, or for a
// file linked from the replaced tree the one it has now that the replaced
// tree's name for it is gone (which changed only its change time).
void write_restored_tree_stat_cache(const VersioningStore& store, const fs::path& target,
                                    const StagedSnapshot& staged) {
    const SnapshotPlan& plan = staged.plan;
    if (!plan.manifest_exact) return;
    TreeStatCache cache{target, staged.ref, std::vector<CachedFile>(plan.files.size()), 0, {}};
    std::vector<unsigned char> known(plan.files.size(), 0);
    (void)run_on_pool(plan.files.size(), [&](std::size_t i) -> std::expected<void, VersioningError> {
        const PlannedFile& file = plan.files[i];
        FileStat stat = staged.read[i];
        if (file.size != staged.sizes[i] || stat.size != staged.sizes[i]) return {};
        if (staged.reused[i]) {
            struct stat st {};
            if (::lstat((target / file.relative).c_str(), &st) != 0) return {};
            FileStat now = file_stat_of(st);
            stat.changed_ns = now.changed_ns;
            if (now != stat) return {};
        }
        cache.files[i] = {std::string(file.relative), stat, file.digest};
        known[i] = 1;
        return {};
    });
    // A file it cannot vouch for is left out, and the next read takes its
    // digest; a resume stands only where no file before it was left out.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cache.files.size(); ++i) {
        if (!known[i]) continue;
        // Never moved onto itself: a text moved onto itself may be left empty.
        if (kept != i) cache.files[kept] = std::move(cache.files[i]);
        ++kept;
    }
    for (const HashResume& resume : staged.resumes) {
        if (std::find(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(resume.file), 0) !=
            known.begin() + static_cast<std::ptrdiff_t>(resume.file)) {
            break;
        }
        cache.resumes.push_back(resume);
    }
    cache.files.resize(kept);
    write_own_tree_stat_cache(store, cache);
}

// The restored tree stands at `target` and the replaced one at `old_tree`.
// The replaced tree's names for files the restored tree now holds go at
// once, so that the stat cache can record those files as they will stay;
// the rest of it is removed later, under a name nothing else uses.
void retire_replaced_tree(const VersioningStore& store, const fs::path& old_tree, const fs::path& target,
                          const StagedSnapshot& staged, const ReplacedFiles& replaced, TreeRemoval& removal,
                          std::string_view checkpoint_id) {
    // Nothing of the retiring waits for the disk: what a power cut leaves of
    // it is swept at the next start.
    platform::DurableChanges retiring(platform::Flushing::None);
    auto retired = replaced_tree_path(store);
    const bool renamed = retired && retiring.rename(old_tree, *retired);
    const fs::path& at = renamed ? *retired : old_tree;
    const std::vector<std::string_view> shared = replaced.linked_paths();
    const std::vector<std::size_t> runs = folder_runs(shared.size(), [&](std::size_t i) { return shared[i]; });
    (void)run_on_pool(runs.size() - 1, [&](std::size_t run) -> std::expected<void, VersioningError> {
        FolderHandle folders(at);
        for (std::size_t i = runs[run]; i < runs[run + 1]; ++i) {
            const auto [folder, name] = folder_and_name(shared[i]);
            const int folder_fd = folders.at(folder);
            if (folder_fd >= 0) (void)retiring.remove_at(folder_fd, folders.folder(), name);
        }
        return {};
    });
    write_restored_tree_stat_cache(store, target, staged);
    // The fixed names are the next restore's own: never left to the owner.
    if (renamed) {
        removal.remove_later(at);
    } else {
        remove_left_over(at, checkpoint_id);
    }
}

}  // namespace

std::expected<std::string, VersioningRefusal> resolve_checkpoint_ref(const VersioningStore& store,
                                                                     const WorkspaceCheckpointContext& workspace,
                                                                     std::string_view reference) {
    const std::string_view text = platform::trim_white_space(reference);
    if (text == "current") return workspace.current_checkpoint_id;
    if (text == "initial") return workspace.initial_checkpoint_id;
    if (text.empty()) return std::unexpected(VersioningRefusal::BlankCheckpointRef);
    if (text.starts_with(kCheckpointPrefix)) return std::string(text.substr(kCheckpointPrefix.size()));
    // A text that names no readable save point is taken as an id; whether
    // that checkpoint exists is found out when its manifest is read.
    if (auto save_point = read_save_point(store, text)) return std::move(save_point->checkpoint_id);
    return std::string(text);
}

std::expected<CheckpointManifest, VersioningError> restore_checkpoint(const VersioningStore& store,
                                                                      std::string_view checkpoint_id,
                                                                      const fs::path& target, TreeRemoval& removal) {
    auto manifest = read_checkpoint_manifest(store, checkpoint_id);
    if (!manifest) return std::unexpected(manifest.error());
    if (auto complete = validate_checkpoint_composite(*manifest); !complete) return std::unexpected(complete.error());

    const VersioningLayout layout = layout_of(store);
    // The stored reference becomes a path component: it must be one.
    if (auto valid = validate_file_tree_ref(manifest->file_tree_ref); !valid) return std::unexpected(valid.error());
    const fs::path snapshot = layout.file_trees / manifest->file_tree_ref;
    struct stat st {};
    if (::stat(snapshot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("missing file tree snapshot: {}", snapshot.string())));
    }

    // The staging and backup folders have fixed names per store.
    const StoreWriteLock lock = lock_store_writes(store);
    const fs::path stage = stage_path(store);
    const fs::path backup = backup_path(store);

    // An earlier restore that failed between its two moves, and could not
    // move the old tree back either, left that tree only in the backup. It is
    // the user's data: put it back before anything is cleared.
    if (!path_exists(target) && name_is_taken(backup)) {
        if (auto back = move_durably(backup, target); !back) return std::unexpected(back.error());
    }

    if (auto cleared = remove_if_present(stage); !cleared) return std::unexpected(cleared.error());
    // Only what changed comes out of the store; the rest is linked from the
    // tree being replaced. Every staged byte is read back into the reference
    // either way, while later files are still being placed. What no snapshot
    // holds is carried over once every file stands: it adds only links,
    // folders and ".tavrins" entries, none of which the reference sees. For a
    // target that is gone (a reclaimed copy) they come from what its reclaim
    // kept (keep_unrecorded_entries).
    struct stat target_st {};
    const bool target_is_folder = ::lstat(target.c_str(), &target_st) == 0 && S_ISDIR(target_st.st_mode);
    const fs::path kept = kept_path(store);
    std::optional<fs::path> unrecorded_from;
    if (target_is_folder) {
        unrecorded_from = target;
    } else if (!name_is_taken(target) && platform::is_real_folder(kept)) {
        unrecorded_from = kept;
    }
    // Read once, and held as read: the plan of a large tree views it.
    const std::optional<DigestManifest> recorded = read_digest_manifest(store, manifest->file_tree_ref);
    const DigestManifest* const digests = recorded ? &*recorded : nullptr;
    const bool folders_recorded = recorded && recorded->folders();
    ReplacedFiles replaced(store, target, digests);
    // Every file, link and folder of the stage is made as a change of this
    // step: a file linked from the tree it replaces keeps the bytes it had
    // there, which this restore did not write, so only its new name, in its
    // folder, is the restore's to flush.
    platform::DurableChanges staged_changes;
    auto staged = stage_snapshot(
        staged_changes, store, manifest->file_tree_ref, digests, stage,
        [&](std::size_t, const PlannedFile& file, const fs::path& to) {
            return replaced.link_into(staged_changes, file, to);
        },
        replaced.stream(),
        [&]() -> std::expected<void, VersioningError> {
            if (!unrecorded_from) return {};
            return carry_unrecorded_entries(staged_changes, *unrecorded_from, stage, !folders_recorded);
        });
    // A stage that failed, cut short by a full disk say, must not hold on to
    // the space it took.
    if (!staged) {
        remove_left_over(stage, checkpoint_id);
        return std::unexpected(staged.error());
    }
    // Different trees can share a reference, but the copy came from the one
    // snapshot the manifest names: the reference proves its files whole, and
    // the folders the snapshot records prove its folders.
    if (staged->ref != tree_ref_of_snapshot(manifest->file_tree_ref) ||
        (folders_recorded && staged->plan.folders != *recorded->folders())) {
        if (auto removed = remove_if_present(stage); !removed) return std::unexpected(removed.error());
        return std::unexpected(VersioningError::invalid_layout("staged restore hash did not match manifest"));
    }
    // The folders get the modes the snapshot records once nothing more goes
    // into them; one that records none (written before modes were) leaves
    // them as they were made, as restores always did.
    if (folders_recorded && recorded->folder_modes()) {
        if (auto set = set_folder_modes(stage, *recorded->folders(), *recorded->folder_modes()); !set) {
            remove_left_over(stage, checkpoint_id);
            return std::unexpected(set.error());
        }
    }
    // The stage is whole on the disk before it takes the target's place, so
    // that a power cut never leaves a target of empty files.
    if (auto flushed = end_step(staged_changes); !flushed) {
        remove_left_over(stage, checkpoint_id);
        return std::unexpected(flushed.error());
    }
    // Both folders whose entries the swap changes are flushed before the
    // restore answers; the replaced tree's removal is not (what a power cut
    // leaves of it is swept at the next start).
    platform::DurableChanges swap;
    const bool had_target = path_exists(target);
    if (auto cleared = remove_if_present(backup); !cleared) return std::unexpected(cleared.error());
    // One exchange of the two folders: at every moment the target holds
    // either the old tree or the new one, even if the process dies.
    if (had_target && swap.exchange(stage, target)) {
        const auto swapped = end_step(swap);
        retire_replaced_tree(store, stage, target, *staged, replaced, removal, checkpoint_id);
        // Whatever a reclaim kept is now in the target, or was superseded by it.
        remove_left_over(kept, checkpoint_id);
        if (!swapped) return std::unexpected(swapped.error());
        return std::move(*manifest);
    }
    // A file system without the exchange: move the target aside, then the
    // stage in, and back out if the second move fails.
    if (had_target) {
        if (auto aside = rename_naming_both(swap, target, backup); !aside) return std::unexpected(aside.error());
    }
    if (auto swapped = rename_naming_both(swap, stage, target); !swapped) {
        if (had_target) {
            if (auto back = rename_naming_both(swap, backup, target); !back) return std::unexpected(back.error());
        }
        (void)swap.flush();
        return std::unexpected(swapped.error());
    }
    const auto swapped = end_step(swap);
    if (had_target) {
        retire_replaced_tree(store, backup, target, *staged, replaced, removal, checkpoint_id);
    } else {
        write_restored_tree_stat_cache(store, target, *staged);
    }
    remove_left_over(kept, checkpoint_id);
    if (!swapped) return std::unexpected(swapped.error());
    return std::move(*manifest);
}

std::expected<void, VersioningError> keep_unrecorded_entries(const VersioningStore& store, const fs::path& tree) {
    const StoreWriteLock lock = lock_store_writes(store);
    const fs::path kept = kept_path(store);
    const fs::path draft = kept_draft_path(store);
    // Made whole under the draft's name and only then renamed into place, so
    // that a kept folder is never a part of what the copy held; both steps
    // are on the disk before the reclaim goes on to remove the copy.
    if (auto cleared = remove_if_present(draft); !cleared) return cleared;
    platform::DurableChanges changes;
    if (auto made = with_store_error(changes.make_folder(draft, 0700)); !made) return made;
    auto carried = carry_unrecorded_entries(changes, tree, draft, true);
    if (carried) carried = end_step(changes);
    if (!carried) {
        (void)remove_if_present(draft);
        return carried;
    }
    // What an earlier reclaim that did not finish kept is older than the copy.
    if (auto cleared = remove_if_present(kept); !cleared) {
        (void)remove_if_present(draft);
        return cleared;
    }
    std::error_code ec;
    if (fs::is_empty(draft, ec) && !ec) return remove_if_present(draft);
    if (auto placed = rename_naming_both(changes, draft, kept); !placed) return placed;
    return end_step(changes);
}

void sweep_interrupted_restores(const VersioningStore& store, const fs::path& target, TreeRemoval& removal) {
    // A restore that moves the target aside and then the stage in, killed
    // between the two, left the tree the rows name only in the backup: it
    // goes back first, or no opening of the workspace would find its copy.
    // Beside a target the backup is the tree a finished swap replaced.
    const fs::path backup = backup_path(store);
    if (name_is_taken(backup) && !name_is_taken(target)) {
        if (auto back = move_durably(backup, target); !back) {
            fmt::print(stderr, "tavrins: could not put back the tree a restore moved aside: {}\n",
                       back.error().message());
        }
    }
    for (const fs::path& left : {stage_path(store), backup, kept_draft_path(store)}) {
        if (!platform::is_real_folder(left)) continue;
        // Under a name of its own, so that the next restore's stage is never
        // what the removal takes.
        auto retired = replaced_tree_path(store);
        platform::DurableChanges retiring(platform::Flushing::None);
        if (retired && retiring.rename(left, *retired)) {
            removal.remove_later(*retired);
        } else {
            (void)remove_if_present(left);
        }
    }
}

}  // namespace tavrins::versioning
