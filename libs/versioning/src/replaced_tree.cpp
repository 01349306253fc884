#include "replaced_tree.hpp"

#include "restore_folders.hpp"
#include "restored_stat_cache.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

void retire_replaced_tree(const VersioningStore& store, const fs::path& old_tree, const fs::path& target,
                          const StagedSnapshot& staged, const std::vector<std::string_view>& shared,
                          TreeRemoval& removal, std::string_view checkpoint_id) {
    // Nothing of the retiring waits for the disk: what a power cut leaves of
    // it is swept at the next start.
    platform::DurableChanges retiring(platform::Flushing::None);
    auto retired = replaced_tree_path(store);
    const bool renamed = retired && retiring.rename(old_tree, *retired);
    const fs::path& at = renamed ? *retired : old_tree;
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

}  // namespace tavrins::versioning::detail
