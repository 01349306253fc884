#include "tavrins/versioning/file_tree.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "changing_files.hpp"
#include "durable_writes.hpp"
#include "snapshot_build.hpp"
#include "source_read.hpp"
#include "tavrins/platform/fd.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;

namespace {

// The existing snapshot of `tree`, once it agrees with the source; nothing
// when there is none yet.
std::expected<std::optional<fs::path>, VersioningError> existing_snapshot(const VersioningStore& store,
                                                                          const DigestedTree& tree) {
    auto named = find_snapshot_name(store, tree);
    if (!named) return std::unexpected(named.error());
    if (!named->stored) return std::nullopt;
    // A manifest from before folders were recorded gains the folders the
    // snapshot was just seen to hold, with this tree's modes for them, so
    // that restoring it gives back exactly those; without it, a restore also
    // keeps the replaced tree's empty ones.
    if (named->holds == SnapshotHolds::YesFilesOnly) {
        if (const auto files = read_tree_digests(store, named->name)) {
            platform::DurableChanges changes;
            if (write_tree_digests(store, changes, named->name, *files, tree.folders, tree.folder_modes)) {
                (void)changes.flush();
            }
        }
    }
    return layout_of(store).file_trees / named->name;
}

// take_snapshot, naming in `changed` (when given) a file written to after
// its digest was taken.
std::expected<fs::path, VersioningError> take_snapshot_noting(const VersioningStore& store, const fs::path& source,
                                                              const DigestedTree& tree,
                                                              const std::optional<std::string>& share_from,
                                                              std::optional<std::string>* changed) {
    auto existing = existing_snapshot(store, tree);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::move(**existing);
    auto build = SnapshotBuild::start(store);
    if (!build) return std::unexpected(build.error());
    build->share_from(store, share_from);
    if (auto made = build->make_folders(tree.folders); !made) return std::unexpected(made.error());
    return build->finish(store, source, tree, {}, changed);
}

}  // namespace

std::expected<fs::path, VersioningError> take_snapshot(const VersioningStore& store, const fs::path& source,
                                                       const DigestedTree& tree,
                                                       const std::optional<std::string>& share_from) {
    return take_snapshot_noting(store, source, tree, share_from, nullptr);
}

namespace {

// One read of the source into a new snapshot; `changed` when a file was
// written to while it was read (or after, before it was copied), and
// nothing of this read was kept.
std::expected<SnapshotOfSource, VersioningError> snapshot_source_once(const VersioningStore& store,
                                                                      const fs::path& root,
                                                                      const std::optional<std::string>& share_from,
                                                                      std::optional<std::string>& changed) {
    auto scan = scan_source(store, root);
    if (!scan) return std::unexpected(scan.error());
    after_listing_seam(root);
    if (scan->all_trusted()) {
        DigestedTree tree = tree_from_cache(*scan);
        auto snapshot = take_snapshot_noting(store, root, tree, share_from, &changed);
        if (changed) return SnapshotOfSource{};
        if (!snapshot) return std::unexpected(snapshot.error());
        tree.ref = snapshot->filename().native();
        return SnapshotOfSource{std::move(tree), std::move(*snapshot)};
    }

    // While the tree is read, the new snapshot's folders are made and the
    // files the cache vouches for are linked by the digests it recorded;
    // the read then confirms or replaces each link. With nothing to share
    // from, every file is copied meanwhile: a copy needs no digest.
    auto build = SnapshotBuild::start(store);
    if (!build) return std::unexpected(build.error());
    const auto& files = scan->scanned.files;
    std::vector<Placement> placed(files.size());
    std::expected<void, VersioningError> prepared;
    DigestedTree folders_only = tree_of(*scan);
    std::expected<HashedSource, VersioningError> hashed;
    // The files the read takes a digest of (those the cache does not vouch
    // for) are written into the build from the bytes read; the rest are
    // linked meanwhile. Each path is created exclusively, so that of a link
    // and a copy made for one file only one is ever made.
    std::vector<platform::WritableFile> copy_fds(files.size());
    std::vector<unsigned char> copied(files.size(), 0);
    const CopyWhileReading copies{
        .open = [&](std::size_t i, const FileStat&) -> std::expected<void, VersioningError> {
            const fs::path relative(files[i].relative);
            if (auto made = build->make_parents(relative); !made) return made;
            auto made = build->changes().make_file(build->folder() / relative, kSnapshotFileMode);
            if (made) {
                copy_fds[i] = std::move(*made);
            } else if (made.error().code != std::errc::file_exists) {
                return std::unexpected(disk_error(made.error()));
            }
            return {};
        },
        .write = [&](std::size_t i, std::string_view bytes) -> std::expected<void, VersioningError> {
            if (!copy_fds[i]) return {};
            return as_versioning_error(copy_fds[i].write(bytes));
        },
        .close = [&](std::size_t i) -> std::expected<void, VersioningError> {
            if (!copy_fds[i]) return {};
            if (auto closed = as_versioning_error(copy_fds[i].close()); !closed) return closed;
            copied[i] = 1;
            return {};
        },
    };
    {
        const std::jthread preparing([&] {
            build->share_from(store, share_from);
            prepared = build->make_folders(folders_only.folders);
            if (!prepared) return;
            std::vector<SnapshotBuild::SharedLink> links(files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                const CachedFile* known = scan->trusted[i];
                links[i] = {files[i].relative, known != nullptr ? &known->digest : nullptr};
            }
            const std::vector<unsigned char> linked = build->link_shared(links);
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (linked[i]) placed[i] = {Placement::Kind::Linked, scan->trusted[i]->digest};
            }
        });
        hashed = hash_source(root, *scan, &copies);
    }
    for (std::size_t i = 0; i < copied.size(); ++i) {
        if (copied[i]) placed[i] = {Placement::Kind::Copied, {}};
    }
    if (!hashed) return std::unexpected(hashed.error());
    if (!prepared) return std::unexpected(prepared.error());
    // The build (with the copy of a file that may be torn) goes with it.
    if (hashed->changed) {
        const std::string& relative = files[*hashed->changed].relative;
        if (hashed->still_written) return std::unexpected(kept_changing(root, relative));
        changed = relative;
        return SnapshotOfSource{};
    }
    // What was linked or copied for a file that is gone is no part of it.
    for (const std::size_t i : hashed->left_out) {
        if (auto removed = build->changes().remove(build->folder() / files[i].relative); !removed)
            return std::unexpected(disk_error(removed.error()));
    }
    drop_left_out(placed, hashed->left_out);
    // The next stat cache is written while the snapshot is finished.
    const std::jthread caching([&] {
        if (hashed->next_cache) write_tree_stat_cache(store, *hashed->next_cache);
    });
    DigestedTree& tree = hashed->tree;
    auto existing = existing_snapshot(store, tree);
    if (!existing) return std::unexpected(existing.error());
    auto snapshot = *existing ? std::expected<fs::path, VersioningError>(std::move(**existing))
                              : build->finish(store, root, tree, placed, &changed);
    if (changed) return SnapshotOfSource{};
    if (!snapshot) return std::unexpected(snapshot.error());
    tree.ref = snapshot->filename().native();
    return SnapshotOfSource{std::move(tree), std::move(*snapshot)};
}

}  // namespace

std::expected<SnapshotOfSource, VersioningError> snapshot_source_tree(const VersioningStore& store,
                                                                      const fs::path& root,
                                                                      const std::optional<std::string>& share_from) {
    return read_while_changing(root, [&](std::optional<std::string>& changed) {
        return snapshot_source_once(store, root, share_from, changed);
    });
}

}  // namespace tavrins::versioning
