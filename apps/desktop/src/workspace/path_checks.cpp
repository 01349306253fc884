/*
 * Checks ids, names and paths before they are used to reach the disk, and removes a folder again
 * when the work that made it fails. The checks build on one another: canonicalize_source_dir
 * starts from canonicalize_source_path, and workspace_root_path joins an id to the store root only
 * after validate_identifier has passed it.
 */
#include "workspace/path_checks.hpp"

#include <algorithm>
#include <system_error>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/path_below.hpp"
#include "tavrins/platform/text.hpp"
#include "workspace/git.hpp"

namespace tavrins::app::workspace {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

bool is_identifier_char(char c) {
    // The ranges are spelled out because std::isalnum depends on the locale and is undefined for a
    // negative char.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The path as given without its empty and "." components, so that "link/" and
// "link/." name the link itself rather than what it points to.
fs::path without_dot_components(const fs::path& path) {
    fs::path out;
    for (const auto& part : path) {
        // A trailing slash shows up as an empty last component: "/a//./b/" comes out as "/a/b".
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    return out;
}

}  // namespace

wire::CommandResult<std::string> validate_identifier(std::string_view text) {
    // The character rule alone already refuses ".", "..", slashes and backslashes.
    if (text.empty() || !std::ranges::all_of(text, is_identifier_char))
        return std::unexpected(IpcErrorDto::forbidden());
    return std::string(text);
}

wire::CommandResult<void> validate_display_name(std::string_view name) {
    // Bytes are counted, not characters: 101 two-byte letters make 202 bytes and are refused,
    // while exactly 200 bytes pass.
    if (name.size() > kMaxDisplayNameBytes || name.find('\0') != std::string_view::npos)
        return std::unexpected(IpcErrorDto::forbidden());
    return {};
}

wire::CommandResult<fs::path> canonicalize_source_path(const fs::path& path) {
    // The system reads a path only up to its first NUL: "<folder>\0x" would name <folder>.
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos)
        return std::unexpected(IpcErrorDto::forbidden());
    // Has to come before fs::canonical, which would resolve ".." away unseen. Whole components are
    // compared, so a name like "..a" passes.
    if (std::ranges::any_of(path, [](const fs::path& part) { return part == ".."; }))
        return std::unexpected(IpcErrorDto::forbidden());
    const fs::path as_given = without_dot_components(path);
    std::error_code ec;
    // Looks at the last component without following it. fs::canonical below does follow it, so a
    // link can only be noticed here.
    const auto status = fs::symlink_status(as_given, ec);
    if (ec || !fs::exists(status)) return std::unexpected(IpcErrorDto::not_found());
    if (fs::is_symlink(status)) return std::unexpected(IpcErrorDto::forbidden());
    auto canonical = fs::canonical(as_given, ec);
    if (ec) return std::unexpected(IpcErrorDto::not_found());
    return canonical;
}

wire::CommandResult<fs::path> canonicalize_source_dir(const fs::path& path) {
    auto canonical = canonicalize_source_path(path);
    if (!canonical) return canonical;
    std::error_code ec;
    // With an error code is_directory answers false on failure, so a folder that cannot be looked
    // at is `notFound` too.
    if (!fs::is_directory(*canonical, ec)) return std::unexpected(IpcErrorDto::not_found());
    return canonical;
}

wire::CommandResult<fs::path> workspace_root_path(const runtime::AppRuntime& runtime, std::string_view workspace_id) {
    auto id = validate_identifier(workspace_id);
    if (!id) return std::unexpected(id.error());
    if (id->size() > kMaxWorkspaceIdBytes) return std::unexpected(IpcErrorDto::forbidden());
    return runtime.store_root / kWorkspacesFolderName / *id;
}

bool has_git_dir(const fs::path& dir) {
    std::error_code ec;
    // exists() is true for file_type::unknown, which status may give together with an error; !ec
    // turns that into a no.
    return fs::exists(fs::status(dir / kRepositoryEntryName, ec)) && !ec;
}

std::string path_text(const fs::path& path) { return platform::lossy_utf8(path.native()); }

FolderCleanup::~FolderCleanup() {
    // False from the start for a folder taken as found, and false after keep().
    if (!owned_) return;
    // A folder given up: nothing waits for it to go.
    platform::DurableChanges scratch(platform::Flushing::None);
    (void)scratch.remove_tree(folder_);
}

bool paths_overlap(const fs::path& a, const fs::path& b) {
    // Both directions are needed: "/s" and "/s/store" overlap whichever comes first. Equal paths
    // overlap as well.
    return platform::lies_at_or_below(a, b) || platform::lies_at_or_below(b, a);
}

}  // namespace tavrins::app::workspace
