#include "tavrins/versioning/restore.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "durable_writes.hpp"
#include "replaced_tree.hpp"
#include "restore_folders.hpp"
#include "restore_stage.hpp"
#include "restored_stat_cache.hpp"
#include "tavrins/platform/real_folder.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_removal.hpp"
#include "tavrins/versioning/write_lock.hpp"
#include "tree_copy.hpp"
#include "unrecorded_entries.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the shared tree reads and copies, and the restore's parts

namespace {

constexpr std::string_view kCheckpointPrefix = "checkpoint:";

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
        if (auto set = set_folder_modes(staged_changes, stage, *recorded->folders(), *recorded->folder_modes()); !set) {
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
        retire_replaced_tree(store, stage, target, *staged, replaced.linked_paths(), removal, checkpoint_id);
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
        retire_replaced_tree(store, backup, target, *staged, replaced.linked_paths(), removal, checkpoint_id);
    } else {
        write_restored_tree_stat_cache(store, target, *staged);
    }
    remove_left_over(kept, checkpoint_id);
    if (!swapped) return std::unexpected(swapped.error());
    return std::move(*manifest);
}

}  // namespace tavrins::versioning
