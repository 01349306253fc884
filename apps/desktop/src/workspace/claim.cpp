#include "workspace/claim.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "runtime/workspace_rows.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "workspace/path_checks.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

bool has_marker(const fs::path& root) {
    struct stat info {};
    return ::lstat(store::claim_marker_of(root).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool name_taken(const std::error_code& ec) {
    return ec == std::errc::file_exists || ec == std::errc::directory_not_empty;
}

// Removes the folder `root`, whose lock is `lock`, set aside first: removed
// in place, its marker could go before the copies it holds, and a crash
// then would leave them under the id with nothing to say whose they are.
std::error_code remove_held(const fs::path& root, platform::Fd lock) {
    auto aside = platform::SetAsideFolder::take(root, std::move(lock), store::kFolderPrefixes);
    if (!aside) return aside.error();
    return aside->remove();
}

// Removes `root` when it is a dead creation's: its marker is there and its
// lock free. Holding that lock while removing keeps every other claimant
// out. False when the folder is someone's.
wire::CommandResult<bool> remove_if_abandoned(const fs::path& root) {
    auto lock = platform::take_free_folder_lock(root);
    if (!lock || !has_marker(root)) return false;
    if (const auto ec = remove_held(root, std::move(*lock)))
        return std::unexpected(runtime::into_ipc_error("remove unfinished workspace", ec, root));
    return true;
}

constexpr std::string_view kClaiming = "claim workspace root";

wire::CommandResult<platform::LockedFolder> marked_draft(const fs::path& parent) {
    auto draft = platform::LockedFolder::draft(parent, 0777, store::kFolderPrefixes);
    if (!draft) return std::unexpected(runtime::into_ipc_error(kClaiming, draft.error(), parent));
    const fs::path marker = store::claim_marker_of(draft->path());
    // The marker reaches the disk before the folder gets its name, so a
    // crash never leaves a claimed folder that looks finished.
    platform::DurableChanges changes;
    if (auto made = changes.make_file_holding(marker, {}, 0600); !made)
        return std::unexpected(runtime::into_ipc_error(kClaiming, made.error()));
    if (auto flushed = changes.flush(); !flushed)
        return std::unexpected(runtime::into_ipc_error(kClaiming, flushed.error()));
    return std::move(*draft);
}

}  // namespace

void WorkspaceClaim::finish() {
    // The creation answers for its row, which is written: a marker that a
    // failed flush or a power cut leaves beside it is what the start-up
    // sweep drops, so a failure here has nothing to refuse.
    platform::DurableChanges changes;
    if (changes.remove(store::claim_marker_of(root()))) (void)changes.flush();
    folder_.keep();
}

wire::CommandResult<WorkspaceClaim> claim_workspace_root(const fs::path& root) {
    auto draft = marked_draft(root.parent_path());
    if (!draft) return std::unexpected(std::move(draft.error()));
    // The folder's name is on the disk before anything is kept in it.
    platform::DurableChanges changes;
    auto placed = draft->place(root, changes);
    if (name_taken(placed)) {
        auto removed = remove_if_abandoned(root);
        if (!removed) return std::unexpected(std::move(removed.error()));
        if (!*removed) return std::unexpected(IpcErrorDto::conflict());
        placed = draft->place(root, changes);
    }
    if (name_taken(placed)) return std::unexpected(IpcErrorDto::conflict());
    if (placed) return std::unexpected(runtime::into_ipc_error(kClaiming, placed, root));
    if (auto flushed = changes.flush(); !flushed)
        return std::unexpected(runtime::into_ipc_error(kClaiming, flushed.error()));
    return WorkspaceClaim(std::move(*draft));
}

void sweep_unfinished_creations(const runtime::AppRuntime& runtime) {
    const fs::path workspaces = store::workspaces_folder_of(runtime.store_root);
    struct stat info {};
    if (::lstat(workspaces.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    std::error_code ec;
    for (fs::directory_iterator it(workspaces, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path root = it->path();
        const std::string name = root.filename().string();
        if (name.starts_with(store::kDraftFolderPrefix)) {
            if (auto lock = platform::take_free_folder_lock(root)) (void)remove_held(root, std::move(*lock));
            continue;
        }
        if (!validate_identifier(name)) continue;
        auto lock = platform::take_free_folder_lock(root);
        if (!lock || !has_marker(root)) continue;
        const auto row = runtime::load_workspace_row(runtime, name);
        if (row) {
            // A marker left beside a recorded workspace only costs the next
            // sweep a look: its removal needs no flush.
            platform::DurableChanges scratch(platform::Flushing::None);
            (void)scratch.remove(store::claim_marker_of(root));
        } else if (row.error().kind == IpcErrorDto::Kind::NotFound) {
            (void)remove_held(root, std::move(*lock));
        }
    }
}

}  // namespace tavrins::app::workspace
