#include "restore_folders.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/real_folder.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/tree_removal.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the restore's folders

void sweep_interrupted_restores(const VersioningStore& store, const fs::path& target, TreeRemoval& removal) {
    // A restore that moves the target aside and then the stage in, killed
    // between the two, left the tree the rows name only in the backup: it
    // goes back first, or no opening of the workspace would find its copy.
    // Beside a target the backup is the tree a finished swap replaced.
    const fs::path backup = backup_path(store);
    if (name_is_taken(backup) && !name_is_taken(target)) {
        if (auto back = move_durably(backup, target); !back) {
            platform::log_line("tavrins: could not put back the tree a restore moved aside: {}",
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
