#pragma once
// The read of a source tree that a fingerprint and a snapshot of it share:
// the walk with what the stat cache vouches for, then one ordered read that
// takes the tree's reference, each file's digest the cache does not vouch
// for, and the next stat cache, copying files as it reads when asked to.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning::detail {

// What the walk and the stat cache tell before a byte is read.
struct SourceScan {
    ScannedTree scanned;
    std::optional<TreeStatCache> cache;
    // Per scanned file, the cache's entry when it vouches for what the walk saw.
    std::vector<const CachedFile*> trusted;

    [[nodiscard]] bool all_trusted() const {
        return cache && cache->files.size() == scanned.files.size() &&
               std::all_of(trusted.begin(), trusted.end(), [](const CachedFile* f) { return f != nullptr; });
    }
};

// Walks `root` while the store's stat cache is read, waits for the newest
// file to settle, and pairs each file with the cache's entry that vouches
// for it.
[[nodiscard]] std::expected<SourceScan, VersioningError> scan_source(const VersioningStore& store,
                                                                     const std::filesystem::path& root);

// The tree of `scan` with its folders and their modes, and no file yet.
[[nodiscard]] DigestedTree tree_of(const SourceScan& scan);
// The tree of `scan` as its cache records it, when the cache vouches for every file.
[[nodiscard]] DigestedTree tree_from_cache(const SourceScan& scan);

// Where the files a read takes digests of are copied as they are read.
struct CopyWhileReading {
    std::function<std::expected<void, VersioningError>(std::size_t, const FileStat&)> open;
    std::function<std::expected<void, VersioningError>(std::size_t, std::string_view)> write;
    std::function<std::expected<void, VersioningError>(std::size_t)> close;
};

// What a read of the source gave: the tree, and the stat cache to write
// for it (none when a file changed size while it was read).
struct HashedSource {
    DigestedTree tree;
    std::optional<TreeStatCache> next_cache;
    // The first file written to while it was read (or replaced since the
    // walk): the tree may hold a mixture of its two versions.
    std::optional<std::size_t> changed;
};

// Reads the tree once, in path order, from the resume point on: the SHA-1
// of the reference over every byte, and each file's digest from the same
// bytes unless the cache vouches for the file as it was opened. The next
// cache has resumes along the stream.
[[nodiscard]] std::expected<HashedSource, VersioningError> hash_source(const std::filesystem::path& root,
                                                                       const SourceScan& scan,
                                                                       const CopyWhileReading* copies = nullptr);

}  // namespace tavrins::versioning::detail
