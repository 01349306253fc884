#include "snapshot_build.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "changing_files.hpp"
#include "digest_index.hpp"
#include "durable_writes.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/read_seams.hpp"
#include "tree_io.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

std::expected<SnapshotBuild, VersioningError> SnapshotBuild::start(const VersioningStore& store,
                                                                   std::unique_ptr<platform::DurableChanges> changes) {
    auto name = platform::random_name(fmt::format("{}{}-", kBuildPrefix, ::getpid()));
    if (!name) return std::unexpected(VersioningError::io(name.error().code, layout_of(store).file_trees));
    SnapshotBuild build(layout_of(store).file_trees / *name,
                        changes ? std::move(changes) : std::make_unique<platform::DurableChanges>());
    if (auto made = as_versioning_error(build.changes_->make_folders(build.partial_)); !made) {
        build.partial_.clear();
        return std::unexpected(made.error());
    }
    return build;
}

void SnapshotBuild::share_from(const VersioningStore& store, const std::optional<std::string>& file_tree_ref) {
    if (!file_tree_ref || !validate_file_tree_ref(*file_tree_ref)) return;
    auto recorded = read_digest_manifest(store, *file_tree_ref);
    if (!recorded) return;
    shared_root_ = layout_of(store).file_trees / *file_tree_ref;
    shared_manifest_ = std::make_unique<const DigestManifest>(std::move(*recorded));
    shareable_.reserve(shared_manifest_->size());
    auto entries = shared_manifest_->entries();
    for (DigestManifest::Entry entry; entries.next(entry);) shareable_.emplace(entry.digest, entry.relative);
}

std::expected<void, VersioningError> SnapshotBuild::make_parents(const fs::path& relative) const {
    fs::path folder = partial_;
    for (const fs::path& component : relative.parent_path()) {
        folder /= component;
        if (auto made = as_versioning_error(changes_->make_folder(folder, 0755, true)); !made) return made;
    }
    return {};
}

SnapshotBuild::SnapshotBuild(SnapshotBuild&& other) noexcept
    : partial_(std::exchange(other.partial_, {})),
      changes_(std::move(other.changes_)),
      shared_root_(std::move(other.shared_root_)),
      shared_manifest_(std::move(other.shared_manifest_)),
      shareable_(std::move(other.shareable_)) {}

SnapshotBuild::~SnapshotBuild() {
    if (partial_.empty()) return;
    // A build given up: nothing waits for it to go, and a sweep takes what stays.
    platform::DurableChanges scratch(platform::Flushing::None);
    (void)scratch.remove_tree(partial_);
}

std::expected<void, VersioningError> SnapshotBuild::make_folders(const std::vector<fs::path>& folders) const {
    for (const fs::path& folder : folders) {
        if (auto made = as_versioning_error(changes_->make_folder(partial_ / folder, 0755, true)); !made) return made;
    }
    return {};
}

std::optional<fs::path> SnapshotBuild::stored_file(const DigestedFile& file, const DigestIndex& index) const {
    if (const auto found = shareable_.find(file.digest); found != shareable_.end()) {
        return shared_root_ / found->second;
    }
    return index.find(file.digest, file.size);
}

std::vector<unsigned char> SnapshotBuild::link_shared(std::span<const SharedLink> files) const {
    std::vector<unsigned char> linked(files.size(), 0);
    if (shareable_.empty()) return linked;
    // Path order keeps each folder's files together.
    const std::vector<std::size_t> run_starts =
        folder_runs(files.size(), [&](std::size_t i) { return files[i].relative; });
    // The read's threads and the one that hashes its stream keep their cores.
    const unsigned busy = kReadThreads + 1;
    const unsigned link_threads = copy_threads() > busy ? copy_threads() - busy : 1;
    (void)run_on_pool(
        run_starts.size() - 1,
        [&](std::size_t run) -> std::expected<void, VersioningError> {
            FolderHandle to(partial_);
            FolderHandle from(shared_root_);
            for (std::size_t i = run_starts[run]; i < run_starts[run + 1]; ++i) {
                if (files[i].digest == nullptr) continue;
                const auto found = shareable_.find(*files[i].digest);
                if (found == shareable_.end()) continue;
                const auto [to_folder, to_name] = folder_and_name(files[i].relative);
                const auto [from_folder, from_name] = folder_and_name(found->second);
                const int to_fd = to.at(to_folder);
                const int from_fd = from.at(from_folder);
                if (to_fd < 0 || from_fd < 0) continue;
                linked[i] = changes_->link_at(from_fd, from_name, to_fd, to.folder(), to_name).has_value();
            }
            return {};
        },
        link_threads);
    return linked;
}

std::expected<fs::path, VersioningError> SnapshotBuild::finish(const VersioningStore& store, const fs::path& source,
                                                               const DigestedTree& tree,
                                                               const std::vector<Placement>& placed,
                                                               std::optional<std::string>* changed) {
    // The tree's files to copy, each job made only as it runs: a job holds
    // two whole paths, and a large tree may have to copy most of its files.
    std::vector<std::size_t> copied_files;
    std::vector<const DigestedFile*> stored_anew;  // for the store-wide index
    // The store-wide index is read once, and only for the digests still to
    // be placed that the shared snapshot does not hold.
    std::unordered_set<std::string> wanted;
    for (std::size_t i = 0; i < tree.files.size(); ++i) {
        const Placement placement = i < placed.size() ? placed[i] : Placement{};
        if (placement.kind == Placement::Kind::Linked && placement.digest == tree.files[i].digest) continue;
        if (!shareable_.contains(tree.files[i].digest)) wanted.insert(digest_key(tree.files[i].digest));
    }
    const DigestIndex index = DigestIndex::read(store, wanted);
    for (std::size_t i = 0; i < tree.files.size(); ++i) {
        const DigestedFile& file = tree.files[i];
        const Placement placement = i < placed.size() ? placed[i] : Placement{};
        if (placement.kind == Placement::Kind::Copied) {
            // Bytes the store already holds are shared, not kept twice.
            if (const auto stored = stored_file(file, index)) {
                // No tree file has the records folder's name.
                const fs::path spare = partial_ / store::kRecordsFolderName;
                if (changes_->link(*stored, spare)) {
                    if (changes_->rename(spare, partial_ / file.relative)) continue;
                    (void)changes_->remove(spare);
                }
            }
            stored_anew.push_back(&file);
            continue;
        }
        if (placement.kind == Placement::Kind::Linked) {
            if (placement.digest == file.digest) continue;
            if (auto removed = as_versioning_error(changes_->remove(partial_ / file.relative)); !removed) {
                return std::unexpected(removed.error());
            }
        }
        if (const auto stored = stored_file(file, index); stored && changes_->link(*stored, partial_ / file.relative)) {
            continue;
        }
        copied_files.push_back(i);
        stored_anew.push_back(&file);
    }
    // A file copied here was read a while ago, for its digest (or the stat
    // cache vouched for it then), and someone may have written it since: a
    // copy of what it holds now would keep other bytes under the digest the
    // manifest records, and a restore would give them back as that version.
    // So each copy takes the digest of the bytes it writes, and one that is
    // not the recorded digest is never kept. The digest is the proof where
    // the times are not: a write within one tick of a coarse clock, or one
    // that sets the times back, leaves the stat as the read saw it. Only
    // files that no read wrote into the build and no stored file shares are
    // copied here, so a save point does not pay it for the files it read for
    // a change (those are written from the very bytes that were hashed).
    const ReadSeams* const seams = ReadSeamScope::current();
    std::vector<unsigned char> differs(copied_files.size(), 0);
    if (auto copied = run_on_pool(copied_files.size(),
                                  [&](std::size_t c) -> std::expected<void, VersioningError> {
                                      const CopyJob job = copy_of(source, tree.files[copied_files[c]].relative);
                                      if (seams != nullptr && seams->before_copy) seams->before_copy(job.from);
                                      auto digest = copy_with_digest(*changes_, job);
                                      // Removed since it was read: a change, as one written is.
                                      if (!digest && digest.error().io_code() == std::errc::no_such_file_or_directory) {
                                          differs[c] = 1;
                                          return {};
                                      }
                                      if (!digest) return std::unexpected(digest.error());
                                      differs[c] = *digest != tree.files[copied_files[c]].digest;
                                      return {};
                                  });
        !copied) {
        return std::unexpected(copied.error());
    }
    // The first in path order, as the read names one.
    if (const auto first = std::find(differs.begin(), differs.end(), 1); first != differs.end()) {
        const std::string& relative =
            tree.files[copied_files[static_cast<std::size_t>(first - differs.begin())]].relative.native();
        if (changed != nullptr) *changed = relative;
        return std::unexpected(kept_changing(source, relative));
    }
    // Every file and folder of the build (each noted as it was made) is on
    // the disk before the digest manifest and the name that make it a
    // snapshot: a snapshot found under its name after a power cut holds its
    // bytes.
    if (auto flushed = end_step(*changes_); !flushed) return std::unexpected(flushed.error());
    // A writer elsewhere may finish a snapshot under the name found before
    // this one is renamed there: then the names are looked at again.
    for (;;) {
        auto named = find_snapshot_name(store, tree);
        if (!named) return std::unexpected(named.error());
        const fs::path snapshot = layout_of(store).file_trees / named->name;
        // Another writer of the same tree finished first: its snapshot is as good.
        if (named->stored) return snapshot;
        if (auto written =
                write_tree_digests(store, *changes_, named->name, tree.files, tree.folders, tree.folder_modes);
            !written) {
            return std::unexpected(written.error());
        }
        if (auto renamed = changes_->rename(partial_, snapshot); !renamed) {
            const std::error_code code = renamed.error().code;
            if (code != std::errc::directory_not_empty && code != std::errc::file_exists) {
                return std::unexpected(disk_error(renamed.error()));
            }
            continue;
        }
        partial_.clear();
        if (auto flushed = end_step(*changes_); !flushed) return std::unexpected(flushed.error());
        append_to_digest_index(store, named->name, stored_anew);
        return snapshot;
    }
}

namespace {

// Every folder of the snapshot at `snapshot` (below it, in path order), as
// it stands.
std::expected<std::vector<std::string>, VersioningError> folders_in(const fs::path& snapshot) {
    auto listing = list_by_levels(snapshot, [](const fs::path& name, const fs::file_status& status) {
        if (store::is_records_entry_name(name.native()) || fs::is_symlink(status) || !fs::is_directory(status)) {
            return Listed::Skip;
        }
        return Listed::Folder;
    });
    if (!listing) return std::unexpected(listing.error());
    std::vector<fs::path> folders = std::move(listing->folders);
    sort_tree_paths(folders);
    std::vector<std::string> texts;
    texts.reserve(folders.size());
    for (fs::path& folder : folders) texts.push_back(std::move(folder).native());
    return texts;
}

bool same_folders(const std::vector<std::string>& folders, const DigestedTree& tree) {
    return std::equal(folders.begin(), folders.end(), tree.folders.begin(), tree.folders.end(),
                      [](const std::string& a, const fs::path& b) { return a == b.native(); });
}

// Whether the snapshot at `snapshot`, named `name`, holds exactly `tree`'s
// files and folders: the files by its digest manifest (or, without one, by
// walking it for files and sizes), the folders as the manifest records them
// or, for one that records none (written before manifests did), as they
// stand in it.
std::expected<SnapshotHolds, VersioningError> snapshot_holds(const VersioningStore& store, std::string_view name,
                                                             const fs::path& snapshot, const DigestedTree& tree) {
    const auto recorded = read_digest_manifest(store, name);
    if (recorded) {
        if (recorded->size() != tree.files.size()) return SnapshotHolds::No;
        auto entries = recorded->entries();
        DigestManifest::Entry entry;
        for (const DigestedFile& file : tree.files) {
            if (!entries.next(entry)) return SnapshotHolds::No;
            // A file's mode is the tree's too: a restore gives back the recorded one.
            if (entry.relative != file.relative.native() || entry.size != file.size || entry.digest != file.digest ||
                entry.mode != file.mode) {
                return SnapshotHolds::No;
            }
        }
        // One that records folders but not their modes (written before
        // modes were) cannot say it holds this tree's: its own checkpoints
        // keep restoring as they did, and this tree gets a snapshot of its own.
        if (recorded->folders()) {
            return recorded->folder_modes() == tree.folder_modes && same_folders(*recorded->folders(), tree)
                       ? SnapshotHolds::Yes
                       : SnapshotHolds::No;
        }
    } else {
        std::vector<fs::path> files;
        if (auto listed = list_tree_files(snapshot, snapshot, files); !listed) return std::unexpected(listed.error());
        sort_tree_paths(files);
        if (files.size() != tree.files.size()) return SnapshotHolds::No;
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::error_code ec;
            const auto size = fs::file_size(snapshot / files[i], ec);
            if (ec) return std::unexpected(VersioningError::io(ec, snapshot / files[i]));
            if (files[i] != tree.files[i].relative || size != tree.files[i].size) return SnapshotHolds::No;
        }
    }
    auto folders = folders_in(snapshot);
    if (!folders) return std::unexpected(folders.error());
    if (!same_folders(*folders, tree)) return SnapshotHolds::No;
    return recorded ? SnapshotHolds::YesFilesOnly : SnapshotHolds::YesUnrecorded;
}

}  // namespace

std::expected<SnapshotName, VersioningError> find_snapshot_name(const VersioningStore& store,
                                                                const DigestedTree& tree) {
    const std::string_view ref = tree_ref_of_snapshot(tree.ref);
    if (auto valid = validate_file_tree_ref(ref); !valid) return std::unexpected(valid.error());
    const fs::path& trees = layout_of(store).file_trees;
    // Snapshots are never removed, so the first name without one ends the look.
    for (std::uint64_t n = 1;; ++n) {
        std::string name = n == 1 ? std::string(ref) : fmt::format("{}-{}", ref, n);
        const fs::path snapshot = trees / name;
        struct stat st {};
        if (::stat(snapshot.c_str(), &st) != 0) return SnapshotName{std::move(name), false};
        auto holds = snapshot_holds(store, name, snapshot, tree);
        if (!holds) return std::unexpected(holds.error());
        if (*holds != SnapshotHolds::No) return SnapshotName{std::move(name), true, *holds};
    }
}

}  // namespace tavrins::versioning::detail
