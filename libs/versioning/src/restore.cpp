#include "tavrins/versioning/restore.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/save_point.hpp"
#include "tavrins/versioning/write_lock.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCheckpointPrefix = "checkpoint:";

bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool exists_itself(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::expected<void, VersioningError> remove_if_present(const fs::path& path) {
    if (!exists_itself(path)) return {};
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    return {};
}

std::expected<void, VersioningError> move(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(VersioningError::io_from_errno());
    return {};
}

// Makes `stage`/`relative` a folder unless something that is no folder
// stands there or above it; missing folders get the modes of the target's.
// False when the way is taken by a restored file.
std::expected<bool, VersioningError> make_room(const fs::path& target, const fs::path& stage,
                                               const fs::path& relative) {
    fs::path walked;
    for (const fs::path& component : relative) {
        walked /= component;
        const fs::path at = stage / walked;
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        struct stat original {};
        const mode_t mode = ::lstat((target / walked).c_str(), &original) == 0 ? original.st_mode & 07777 : 0755;
        if (::mkdir(at.c_str(), mode) != 0 || ::chmod(at.c_str(), mode) != 0) {
            return std::unexpected(VersioningError::io_from_errno());
        }
    }
    return true;
}

// A snapshot holds files only, so the symbolic links and empty folders of
// the tree being replaced would vanish with it. They are carried into the
// stage, each where it stood, unless a restored file takes that place.
std::expected<void, VersioningError> carry_unrecorded_entries(const fs::path& target, const fs::path& stage,
                                                              const fs::path& relative = {}) {
    std::error_code ec;
    fs::directory_iterator it(target / relative, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    bool empty = true;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec));
        empty = false;
        const fs::path name = it->path().filename();
        if (name == ".tavrins") continue;
        const fs::path entry = relative / name;
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        if (fs::is_directory(status)) {
            if (auto inner = carry_unrecorded_entries(target, stage, entry); !inner) return inner;
            continue;
        }
        if (!fs::is_symlink(status)) continue;
        struct stat st {};
        if (::lstat((stage / entry).c_str(), &st) == 0) continue;
        auto room = make_room(target, stage, relative);
        if (!room) return std::unexpected(room.error());
        if (!*room) continue;
        const fs::path points_to = fs::read_symlink(target / entry, ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        fs::create_symlink(points_to, stage / entry, ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
    }
    if (ec) return std::unexpected(VersioningError::io(ec));
    if (empty && !relative.empty()) {
        if (auto room = make_room(target, stage, relative); !room) return std::unexpected(room.error());
    }
    return {};
}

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

std::expected<CheckpointManifest, VersioningError> stage_restore(const VersioningStore& store,
                                                                 std::string_view checkpoint_id,
                                                                 const fs::path& target) {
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
    const fs::path stage = layout.versioning_root / "restore-stage";
    const fs::path backup = layout.versioning_root / "restore-backup";

    // An earlier restore that failed between its two moves, and could not
    // move the old tree back either, left that tree only in the backup. It is
    // the user's data: put it back before anything is cleared.
    if (!path_exists(target) && exists_itself(backup)) {
        if (auto back = move(backup, target); !back) return std::unexpected(back.error());
    }

    if (auto cleared = remove_if_present(stage); !cleared) return std::unexpected(cleared.error());
    if (auto copied = copy_snapshot_out(store, manifest->file_tree_ref, stage); !copied) {
        return std::unexpected(copied.error());
    }
    auto staged_ref = file_tree_ref(stage);
    if (!staged_ref) return std::unexpected(staged_ref.error());
    if (*staged_ref != manifest->file_tree_ref) {
        if (auto removed = remove_if_present(stage); !removed) return std::unexpected(removed.error());
        return std::unexpected(VersioningError::invalid_layout("staged restore hash did not match manifest"));
    }

    const bool had_target = path_exists(target);
    struct stat target_st {};
    if (::lstat(target.c_str(), &target_st) == 0 && S_ISDIR(target_st.st_mode)) {
        if (auto carried = carry_unrecorded_entries(target, stage); !carried) return std::unexpected(carried.error());
    }
    if (auto cleared = remove_if_present(backup); !cleared) return std::unexpected(cleared.error());
    if (had_target) {
        if (auto aside = move(target, backup); !aside) return std::unexpected(aside.error());
    }
    if (auto swapped = move(stage, target); !swapped) {
        if (had_target) {
            if (auto back = move(backup, target); !back) return std::unexpected(back.error());
        }
        return std::unexpected(swapped.error());
    }

    // The restore itself is done; a backup that will not go away only costs
    // space, and the next restore clears it.
    if (had_target) {
        if (auto removed = remove_if_present(backup); !removed) {
            fmt::print(stderr, "tavrins: restored checkpoint {} but could not remove {}: {}\n", checkpoint_id,
                       backup.string(), removed.error().message());
        }
    }
    return std::move(*manifest);
}

}  // namespace tavrins::versioning
