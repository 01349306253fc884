#include "workspace/claim.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "runtime/workspace_rows.hpp"
#include "workspace/paths.hpp"

namespace tavrins::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// The marker of `root`, locked, when its creation is dead; nothing when there
// is no marker or its creation still holds the lock.
platform::Fd take_abandoned_marker(const fs::path& root) {
    platform::Fd marker(::open((root / kClaimMarkerName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!marker) return {};
    if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0) return {};
    return marker;
}

bool is_real_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

std::expected<WorkspaceClaim, IpcErrorDto> mark_claimed(const fs::path& root) {
    platform::Fd marker(
        ::open((root / kClaimMarkerName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!marker)
        return std::unexpected(IpcErrorDto::internal(fmt::format("claim workspace root: {}", last_error().message())));
    if (::flock(marker.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(IpcErrorDto::internal(fmt::format("claim workspace root: {}", last_error().message())));
    // The folder and its marker reach the disk before any copy begins, so a
    // crash never leaves the one without the other.
    platform::sync_folder(root);
    platform::sync_folder(root.parent_path());
    return WorkspaceClaim(root, std::move(marker));
}

}  // namespace

void WorkspaceClaim::finish() {
    std::error_code ignored;
    fs::remove(root_ / kClaimMarkerName, ignored);
    platform::sync_folder(root_);
    marker_.reset();
}

std::expected<WorkspaceClaim, IpcErrorDto> claim_workspace_root(const fs::path& root) {
    auto made = create_single_directory(root);
    if (made == std::errc::file_exists && is_real_folder(root)) {
        if (const auto abandoned = take_abandoned_marker(root)) {
            std::error_code ec;
            fs::remove_all(root, ec);
            if (ec)
                return std::unexpected(
                    IpcErrorDto::internal(fmt::format("remove unfinished workspace: {}", ec.message())));
            made = create_single_directory(root);
        }
    }
    if (made == std::errc::file_exists) return std::unexpected(IpcErrorDto::conflict());
    if (made) return std::unexpected(IpcErrorDto::internal(fmt::format("claim workspace root: {}", made.message())));
    // Any failure from here on leaves no marker behind without the folder.
    auto claim = mark_claimed(root);
    if (!claim) {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return claim;
}

void sweep_unfinished_creations(const runtime::AppRuntime& runtime) {
    const fs::path workspaces = runtime.store_root / "workspaces";
    if (!is_real_folder(workspaces)) return;
    std::error_code ec;
    for (fs::directory_iterator it(workspaces, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path root = it->path();
        if (!validate_relative_path(root.filename().string()) || !is_real_folder(root)) continue;
        const auto marker = take_abandoned_marker(root);
        if (!marker) continue;
        std::error_code ignored;
        const auto row = runtime::load_workspace_row(runtime, root.filename().string());
        if (row)
            fs::remove(root / kClaimMarkerName, ignored);
        else if (row.error().kind == IpcErrorDto::Kind::NotFound)
            fs::remove_all(root, ignored);
    }
}

}  // namespace tavrins::workspace
