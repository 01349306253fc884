#include "tavrins/versioning/diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "tavrins/platform/workspace_layout.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/tree_digests.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace {

std::expected<fs::path, VersioningError> snapshot_folder(const VersioningLayout& layout,
                                                         const CheckpointManifest& manifest) {
    const fs::path folder = layout.file_trees / manifest.file_tree_ref;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("missing file tree snapshot: {}", folder.string())));
    }
    return folder;
}

bool same_path(const fs::path& a, const fs::path& b) { return !tree_path_less(a, b) && !tree_path_less(b, a); }

// The union of both snapshots' files, each path once, in path order.
std::expected<std::vector<fs::path>, VersioningError> union_of_files(const fs::path& old_folder,
                                                                     const fs::path& new_folder) {
    std::vector<fs::path> paths;
    if (auto listed = list_tree_files(old_folder, old_folder, paths); !listed) return std::unexpected(listed.error());
    if (auto listed = list_tree_files(new_folder, new_folder, paths); !listed) return std::unexpected(listed.error());
    sort_tree_paths(paths);
    paths.erase(std::unique(paths.begin(), paths.end(), same_path), paths.end());
    return paths;
}

std::expected<bool, VersioningError> same_content(const fs::path& old_file, const SnapshotFileProbe& old_side,
                                                  const fs::path& new_file, const SnapshotFileProbe& new_side) {
    if (old_side.present != new_side.present || old_side.len != new_side.len) return false;
    if (!old_side.present) return true;
    return files_equal(old_file, new_file);
}

}  // namespace

std::expected<SnapshotFileProbe, VersioningError> probe_snapshot_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SnapshotFileProbe{};
    // The first look only tells whether anything is there; a failure now
    // means the path vanished or became unreadable under us.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno());
    if (!S_ISREG(st.st_mode)) return SnapshotFileProbe{};
    return SnapshotFileProbe{.bytes = {}, .len = static_cast<std::uint64_t>(st.st_size), .present = true};
}

std::expected<std::vector<CheckpointDiffEntry>, VersioningError> diff_checkpoints(const VersioningStore& store,
                                                                                  std::string_view old_id,
                                                                                  std::string_view new_id) {
    auto old_manifest = read_checkpoint_manifest(store, old_id);
    if (!old_manifest) return std::unexpected(old_manifest.error());
    auto new_manifest = read_checkpoint_manifest(store, new_id);
    if (!new_manifest) return std::unexpected(new_manifest.error());
    if (auto valid = validate_file_tree_ref(old_manifest->file_tree_ref); !valid) return std::unexpected(valid.error());
    if (auto valid = validate_file_tree_ref(new_manifest->file_tree_ref); !valid) return std::unexpected(valid.error());

    const VersioningLayout layout = layout_of(store);
    auto old_folder = snapshot_folder(layout, *old_manifest);
    if (!old_folder) return std::unexpected(old_folder.error());
    auto new_folder = snapshot_folder(layout, *new_manifest);
    if (!new_folder) return std::unexpected(new_folder.error());
    // A snapshot is named by its content, so one reference is one tree.
    if (old_manifest->file_tree_ref == new_manifest->file_tree_ref) return std::vector<CheckpointDiffEntry>{};

    std::vector<CheckpointDiffEntry> entries;
    // With both digest manifests, an unchanged file is told by its digest
    // and only the files that differ are read.
    auto old_digests = read_tree_digests(store, old_manifest->file_tree_ref);
    auto new_digests = read_tree_digests(store, new_manifest->file_tree_ref);
    if (old_digests && new_digests) {
        std::vector<std::pair<const DigestedFile*, const DigestedFile*>> sides;
        auto o = old_digests->begin();
        auto n = new_digests->begin();
        while (o != old_digests->end() || n != new_digests->end()) {
            if (n == new_digests->end() || (o != old_digests->end() && tree_path_less(o->relative, n->relative))) {
                sides.emplace_back(&*o++, nullptr);
            } else if (o == old_digests->end() || tree_path_less(n->relative, o->relative)) {
                sides.emplace_back(nullptr, &*n++);
            } else {
                sides.emplace_back(&*o++, &*n++);
            }
        }
        const auto probe = [](const DigestedFile* side) {
            return side == nullptr ? SnapshotFileProbe{} : SnapshotFileProbe{{}, side->size, true};
        };
        for (const auto& [old_side, new_side] : sides) {
            const fs::path& relative = old_side != nullptr ? old_side->relative : new_side->relative;
            if (!relative.empty() && *relative.begin() == platform::kRecordsFolderName) continue;
            if (old_side != nullptr && new_side != nullptr && old_side->size == new_side->size &&
                old_side->digest == new_side->digest) {
                continue;
            }
            SnapshotFileProbe old_probe = probe(old_side);
            SnapshotFileProbe new_probe = probe(new_side);
            if (auto head = read_file_head(*old_folder / relative, old_probe); !head) {
                return std::unexpected(head.error());
            }
            if (auto head = read_file_head(*new_folder / relative, new_probe); !head) {
                return std::unexpected(head.error());
            }
            auto text = tree_entry_path_text(relative);
            if (!text) return std::unexpected(text.error());
            entries.push_back({std::move(*text), lossy_excerpt(std::move(old_probe.bytes)),
                               lossy_excerpt(std::move(new_probe.bytes)), old_probe.present, new_probe.present});
        }
        return entries;
    }

    auto paths = union_of_files(*old_folder, *new_folder);
    if (!paths) return std::unexpected(paths.error());

    for (const fs::path& relative : *paths) {
        if (!relative.empty() && *relative.begin() == platform::kRecordsFolderName) continue;
        const fs::path old_file = *old_folder / relative;
        const fs::path new_file = *new_folder / relative;
        auto old_side = probe_snapshot_file(old_file);
        if (!old_side) return std::unexpected(old_side.error());
        auto new_side = probe_snapshot_file(new_file);
        if (!new_side) return std::unexpected(new_side.error());
        auto unchanged = same_content(old_file, *old_side, new_file, *new_side);
        if (!unchanged) return std::unexpected(unchanged.error());
        if (*unchanged) continue;

        if (auto head = read_file_head(old_file, *old_side); !head) return std::unexpected(head.error());
        if (auto head = read_file_head(new_file, *new_side); !head) return std::unexpected(head.error());
        auto text = tree_entry_path_text(relative);
        if (!text) return std::unexpected(text.error());
        entries.push_back({std::move(*text), lossy_excerpt(std::move(old_side->bytes)),
                           lossy_excerpt(std::move(new_side->bytes)), old_side->present, new_side->present});
    }
    return entries;
}

}  // namespace tavrins::versioning
