#include "recovery/temporaries.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "harness/run_records.hpp"
#include "self_update/install.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/real_folder.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::app::recovery {
namespace {

namespace fs = std::filesystem;
using store::Finisher;
using store::LayoutPlace;

// Removes the entries of `folder` that the layout names in `place` as the
// rows' own. A link under such a name is no temporary of ours (G4) and stays.
void remove_finished_by(const fs::path& folder, LayoutPlace place, std::initializer_list<Finisher> rows) {
    // What a dead process left needs no flush to be gone: the next start sweeps again.
    platform::DurableChanges scratch(platform::Flushing::None);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto entry = store::named_entry(place, it->path().filename().native());
        if (!entry || std::find(rows.begin(), rows.end(), entry->finisher) == rows.end()) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            (void)scratch.remove_tree(it->path());
        } else if (S_ISREG(info.st_mode)) {
            (void)scratch.remove(it->path());
        }
    }
}

void remove_in_store(const tavrins::versioning::VersioningStore& store) {
    // Opening a store would create one; a root without one has nothing to finish.
    if (!platform::is_real_folder(store.versioning_root)) return;
    remove_finished_by(store.versioning_root, LayoutPlace::Versioning,
                       {Finisher::RepositoryDrafts, Finisher::StatCacheTemporaries});
    tavrins::versioning::sweep_snapshot_builds(store);  // R9, as every checkpoint does
    remove_finished_by(tavrins::versioning::layout_of(store).file_trees, LayoutPlace::FileTrees,
                       {Finisher::DigestManifestTemporaries});
}

}  // namespace

void remove_dead_store_temporaries(const runtime::AppRuntime& runtime) {
    remove_in_store(tavrins::versioning::versioning_store_at(runtime.store_root));
    std::error_code ec;
    for (fs::directory_iterator it(store::workspaces_folder_of(runtime.store_root), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (platform::is_real_folder(it->path())) remove_in_store(tavrins::versioning::versioning_store_at(it->path()));
    }
}

void remove_dead_run_record_saves(const runtime::AppRuntime& runtime) {
    harness::remove_unfinished_run_saves(runtime.store_root);
}

void remove_dead_update_stages(const runtime::AppRuntime&) {
    self_update::sweep_dead_update_stages(self_update::running_program().executable);
}

}  // namespace tavrins::app::recovery
