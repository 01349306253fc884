#include "ra_micro_import/staging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "runtime/ipc_error/os.hpp"
#include "runtime/ipc_error/platform.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/store/workspace_layout.hpp"

namespace tavrins::app::ra_micro_import {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr std::string_view kMakingStaging = "create RA-Micro staging dir";

// The staging root made private, or found as a real folder of this user's
// (then narrowed to private, should it have been made wider). A new one is
// an entry of the data folder, flushed before the import goes on: every
// staging folder below it stands on it, and the next start's sweep looks
// for them there.
wire::CommandResult<void> ensure_staging_root(const fs::path& root) {
    platform::DurableChanges changes;
    auto made = changes.make_folder(root, kPrivateFolder);
    if (made) {
        if (auto flushed = changes.flush(); !flushed)
            return std::unexpected(runtime::into_ipc_error(kMakingStaging, flushed.error()));
        return {};
    }
    if (made.error().code != std::errc::file_exists)
        return std::unexpected(runtime::into_ipc_error(kMakingStaging, made.error().code, root));
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0)
        return std::unexpected(runtime::into_ipc_error(kMakingStaging, platform::last_error_code(), root));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(
            runtime::into_ipc_error(kMakingStaging, std::error_code(ENOTDIR, std::generic_category()), root));
    if ((info.st_mode & 07777) == kPrivateFolder) return {};
    if (auto narrowed = changes.set_mode(root, kPrivateFolder); !narrowed)
        return std::unexpected(runtime::into_ipc_error(kMakingStaging, narrowed.error().code, root));
    if (auto flushed = changes.flush(); !flushed)
        return std::unexpected(runtime::into_ipc_error(kMakingStaging, flushed.error()));
    return {};
}

}  // namespace

fs::path import_staging_root(const fs::path& canonical_store_root) {
    return store::import_staging_of(canonical_store_root.parent_path());
}

wire::CommandResult<platform::LockedFolder> create_import_staging_dir(const fs::path& staging_root,
                                                                      std::string_view prefix, std::int64_t process_id,
                                                                      std::int64_t now_ms) {
    if (auto root = ensure_staging_root(staging_root); !root) return std::unexpected(std::move(root.error()));
    // Made and locked under a draft name first: a start-up sweep of another
    // process never finds a staging folder unlocked.
    auto staging = platform::LockedFolder::draft(staging_root, kPrivateFolder, store::kFolderPrefixes);
    if (!staging) return std::unexpected(runtime::into_ipc_error(kMakingStaging, staging.error(), staging_root));
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        const auto placed =
            staging->place(staging_root / fmt::format("{}-{}-{}-{}", prefix, process_id, now_ms, attempt));
        if (!placed) return std::move(*staging);
        if (placed != std::errc::file_exists && placed != std::errc::directory_not_empty)
            return std::unexpected(runtime::into_ipc_error(kMakingStaging, placed, staging_root));
    }
    return std::unexpected(IpcErrorDto::conflict());
}

void sweep_dead_staging(const fs::path& staging_root) {
    struct stat info {};
    if (::lstat(staging_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    // A staging folder whose removal was under way when the process died.
    platform::sweep_set_aside(staging_root, store::kFolderPrefixes);
    // A dead import's staging needs no flush to be gone: the next start sweeps again.
    platform::DurableChanges scratch(platform::Flushing::None);
    std::error_code ec;
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        if (!name.starts_with(kStagingPrefix) && !name.starts_with(store::kDraftFolderPrefix)) continue;
        // The name alone proves nothing: whatever is mounted there stays.
        if (const auto lock = platform::take_free_folder_lock(folder)) (void)scratch.remove_tree(folder);
    }
}

}  // namespace tavrins::app::ra_micro_import
