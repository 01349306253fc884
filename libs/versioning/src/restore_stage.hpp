#pragma once
// What a restore's stage shares with the tree it replaces: ReplacedFiles,
// the files of the tree being replaced whose bytes the stat cache vouches
// for, as it does for a save point of an unchanged tree. A staged file the
// snapshot records with the same digest and mode can then be a hard link to
// one of them instead of a copy: the managed copy is outside the store, so
// no managed file ever shares an inode with a snapshot. Each such file gives
// its inode to one staged file at most, and only while it has no other name,
// so that once the old tree is removed every restored file has one name.
//
// The cache and the manifest are both in path order: a staged file finds
// the replaced file at its own path by a search of the cache, and only the
// replaced files that do not fit at their own path are kept by digest, so
// a restore of a large tree that changed little holds no map of it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning::detail {

class ReplacedFiles {
public:
    // The files of the tree at `target` the store's stat cache vouches for,
    // kept for the staged files `wanted` (the snapshot's digest manifest)
    // records; none without a cache of that tree or a manifest.
    ReplacedFiles(const VersioningStore& store, const std::filesystem::path& target, const DigestManifest* wanted);

    // Links an equal file of the replaced tree to `to`; false when none can
    // serve (the staged file is then copied from the snapshot).
    [[nodiscard]] bool link_into(platform::DurableChanges& changes, const PlannedFile& wanted,
                                 const std::filesystem::path& to);

    // What a read back of the stage may go on from: the replaced tree's
    // stream, as far as its files were linked into the stage in its order.
    [[nodiscard]] ReusedStream stream() const;

    // Where the files it linked into the stage stand in the replaced tree.
    [[nodiscard]] std::vector<std::string_view> linked_paths() const;

private:
    static bool fits(const CachedFile& file, const FileDigest& digest, std::uint64_t size, std::uint32_t mode);
    // The cache's file at `relative`, if it has one.
    [[nodiscard]] std::optional<std::size_t> at_path(std::string_view relative) const;
    bool try_link(platform::DurableChanges& changes, std::size_t i, const std::filesystem::path& to);

    std::filesystem::path target_;
    std::optional<TreeStatCache> cache_;
    std::vector<std::atomic<bool>> taken_;
    std::vector<std::atomic<bool>> linked_;
    std::vector<std::atomic<bool>> at_own_path_;  // linked for the staged file at the same path
    std::vector<bool> fits_own_path_;             // equal to the staged file at the same path
    std::unordered_multimap<std::string, std::size_t> elsewhere_;
};

}  // namespace tavrins::versioning::detail
