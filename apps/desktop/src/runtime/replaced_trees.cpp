/*
 * Walks the entries of the workspaces folder and, for each that already has a versioning
 * directory, runs the two versioning sweeps with the runtime's `tree_removal`. Entries without one
 * are skipped, and nothing is reported to the caller.
 */
#include "runtime/replaced_trees.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/restore.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_removal.hpp"

namespace tavrins::runtime {
namespace fs = std::filesystem;

void sweep_replaced_trees_at_start(AppRuntime& runtime) {
    std::error_code ec;
    // A folder that cannot be opened sets `ec`, so the loop body never runs; a failing increment
    // ends the walk early. Neither throws.
    for (fs::directory_iterator it(store::workspaces_folder_of(runtime.store_root), ec), end; !ec && it != end;
         it.increment(ec)) {
        // Opening a store would create one; a root without one has nothing to sweep.
        const auto store = versioning::versioning_store_at(it->path());
        struct stat st {};
        // `lstat` does not follow links, so a symbolic link at this path is skipped even when it
        // leads to a directory.
        if (::lstat(store.versioning_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        versioning::sweep_replaced_trees(store, runtime.tree_removal);
        versioning::sweep_interrupted_restores(store, it->path() / store::kManagedSourceName, runtime.tree_removal);
    }
}

}  // namespace tavrins::runtime
