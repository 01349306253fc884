#include "tavrins/versioning/diff.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/checkpoint.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tree_copy.hpp"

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

// A path whose content differs, with what each manifest says of it (none
// for a side that has no such file).
struct ChangedPath {
    std::string_view relative;
    std::optional<DigestManifest::Entry> old_side;
    std::optional<DigestManifest::Entry> new_side;
};

// Both manifests walked side by side in path order. Most paths are the same
// text on both sides; only where they differ are they compared as paths.
std::vector<ChangedPath> changed_paths(const DigestManifest& old_digests, const DigestManifest& new_digests) {
    std::vector<ChangedPath> changed;
    auto old_reader = old_digests.entries();
    auto new_reader = new_digests.entries();
    DigestManifest::Entry old_entry;
    DigestManifest::Entry new_entry;
    bool has_old = old_reader.next(old_entry);
    bool has_new = new_reader.next(new_entry);
    while (has_old || has_new) {
        bool take_old = has_old;
        bool take_new = has_new;
        if (has_old && has_new && old_entry.relative != new_entry.relative) {
            const fs::path old_path(old_entry.relative);
            const fs::path new_path(new_entry.relative);
            if (tree_path_less(old_path, new_path)) {
                take_new = false;
            } else if (tree_path_less(new_path, old_path)) {
                take_old = false;
            }
        }
        const std::string_view relative = take_old ? old_entry.relative : new_entry.relative;
        const bool unchanged =
            take_old && take_new && old_entry.size == new_entry.size && old_entry.digest == new_entry.digest;
        if (!unchanged && !store::lies_in_records_entry(relative)) {
            ChangedPath& path = changed.emplace_back(ChangedPath{relative, {}, {}});
            if (take_old) path.old_side = old_entry;
            if (take_new) path.new_side = new_entry;
        }
        if (take_old) has_old = old_reader.next(old_entry);
        if (take_new) has_new = new_reader.next(new_entry);
    }
    return changed;
}

// The entry of a changed path from what each side knows of it, each side's
// head read from its snapshot.
std::expected<CheckpointDiffEntry, VersioningError> entry_of(const fs::path& relative, const fs::path& old_file,
                                                             SnapshotFileProbe old_side, const fs::path& new_file,
                                                             SnapshotFileProbe new_side) {
    if (auto head = read_file_head(old_file, old_side); !head) return std::unexpected(head.error());
    if (auto head = read_file_head(new_file, new_side); !head) return std::unexpected(head.error());
    auto text = tree_entry_path_text(relative);
    if (!text) return std::unexpected(text.error());
    return CheckpointDiffEntry{std::move(*text), lossy_excerpt(std::move(old_side.bytes)),
                               lossy_excerpt(std::move(new_side.bytes)), old_side.present, new_side.present};
}

// The entry of a changed path the digest manifests name.
std::expected<CheckpointDiffEntry, VersioningError> changed_entry(const ChangedPath& changed,
                                                                  const fs::path& old_folder,
                                                                  const fs::path& new_folder) {
    const fs::path path(changed.relative);
    const auto probe = [](const std::optional<DigestManifest::Entry>& side) {
        return side ? SnapshotFileProbe{{}, side->size, true} : SnapshotFileProbe{};
    };
    return entry_of(path, old_folder / path, probe(changed.old_side), new_folder / path, probe(changed.new_side));
}

// Threads that read the changed files, this one among them; a few files
// are read on this thread alone, sooner than a thread is started.
const unsigned kReaders = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
constexpr std::size_t kPathsPerReader = 8;

// The entries of the changed paths, in their order. Making a head text
// costs more than reading it, and no file waits for another, so the files
// are shared among a few threads; the first path that fails, in order,
// gives the error, as if they had been read one after another.
std::expected<std::vector<CheckpointDiffEntry>, VersioningError> read_changed(const std::vector<ChangedPath>& changed,
                                                                              const fs::path& old_folder,
                                                                              const fs::path& new_folder) {
    std::vector<std::expected<CheckpointDiffEntry, VersioningError>> read(changed.size());
    const auto readers = static_cast<unsigned>(std::min<std::size_t>(kReaders, changed.size() / kPathsPerReader));
    (void)detail::run_on_pool(
        changed.size(),
        [&](std::size_t i) -> std::expected<void, VersioningError> {
            read[i] = changed_entry(changed[i], old_folder, new_folder);
            return {};
        },
        readers);
    std::vector<CheckpointDiffEntry> entries;
    entries.reserve(changed.size());
    for (auto& entry : read) {
        if (!entry) return std::unexpected(std::move(entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// Both manifests, each read on a thread of its own: inflating one is most
// of what a diff of few changes costs.
std::pair<std::optional<DigestManifest>, std::optional<DigestManifest>> read_both_manifests(
    const VersioningStore& store, std::string_view old_ref, std::string_view new_ref) {
    std::optional<DigestManifest> old_digests;
    std::exception_ptr failure;
    std::optional<DigestManifest> new_digests;
    {
        const std::jthread reading([&] {
            try {
                old_digests = read_digest_manifest(store, old_ref);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        new_digests = read_digest_manifest(store, new_ref);
    }
    if (failure) std::rethrow_exception(failure);
    return {std::move(old_digests), std::move(new_digests)};
}

}  // namespace

std::expected<SnapshotFileProbe, VersioningError> probe_snapshot_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SnapshotFileProbe{};
    // The first look only tells whether anything is there; a failure now
    // means the path vanished or became unreadable under us.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(VersioningError::io_from_errno(path));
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

    // With both digest manifests, an unchanged file is told by its digest
    // and only the files that differ are read.
    const auto [old_digests, new_digests] =
        read_both_manifests(store, old_manifest->file_tree_ref, new_manifest->file_tree_ref);
    if (old_digests && new_digests) {
        return read_changed(changed_paths(*old_digests, *new_digests), *old_folder, *new_folder);
    }

    std::vector<CheckpointDiffEntry> entries;
    auto paths = union_of_files(*old_folder, *new_folder);
    if (!paths) return std::unexpected(paths.error());

    for (const fs::path& relative : *paths) {
        if (store::lies_in_records_entry(relative)) continue;
        const fs::path old_file = *old_folder / relative;
        const fs::path new_file = *new_folder / relative;
        auto old_side = probe_snapshot_file(old_file);
        if (!old_side) return std::unexpected(old_side.error());
        auto new_side = probe_snapshot_file(new_file);
        if (!new_side) return std::unexpected(new_side.error());
        auto unchanged = same_content(old_file, *old_side, new_file, *new_side);
        if (!unchanged) return std::unexpected(unchanged.error());
        if (*unchanged) continue;
        auto entry = entry_of(relative, old_file, std::move(*old_side), new_file, std::move(*new_side));
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace tavrins::versioning
