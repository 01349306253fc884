/*
 * Compares the folders on disk under the store's workspaces folder with the workspace ids in the
 * database and keeps those that have no row. The start-up report stores the outcome in the
 * runtime, error included, and writes it to the log; it changes no folder.
 */
#include "workspace/folders_without_rows.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/store.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/store/workspace_rows.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;

wire::CommandResult<std::vector<fs::path>> find_workspace_folders_without_rows(const runtime::AppRuntime& runtime) {
    const fs::path workspaces = store::workspaces_folder_of(runtime.store_root);
    std::vector<fs::path> folders;
    std::error_code ec;
    // An iteration error just ends the loop, so a missing workspaces folder gives an empty list.
    for (fs::directory_iterator it(workspaces, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat info {};
        // lstat does not follow links, so a link to a folder is not taken for a workspace.
        if (validate_identifier(it->path().filename().string()) && ::lstat(it->path().c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            folders.push_back(it->path());
    }
    if (folders.empty()) return folders;
    // The ids are read after the folders: a workspace whose row is written in between is then
    // found and not reported.
    auto ids = store::list_workspace_ids(runtime.store_database);
    if (!ids) return std::unexpected(runtime::into_ipc_error(ids.error()));
    // The binary search relies on the ids being in ascending byte order.
    std::erase_if(folders,
                  [&](const fs::path& folder) { return std::ranges::binary_search(*ids, folder.filename().string()); });
    std::ranges::sort(folders);
    return folders;
}

void report_workspace_folders_without_rows(runtime::AppRuntime& runtime) {
    runtime.workspace_folders_without_rows_at_start = find_workspace_folders_without_rows(runtime);
    const auto& folders = runtime.workspace_folders_without_rows_at_start;
    if (!folders) {
        platform::log_line("workspace store: the workspace folders could not be checked against the store: {}",
                           folders.error().message);
        return;
    }
    for (const auto& folder : *folders) {
        platform::log_line(
            "workspace store: the folder {} holds a workspace that the store has no row for; it is left as it is",
            path_text(folder));
    }
}

}  // namespace tavrins::app::workspace
