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
#include <span>
#include <string_view>
#include <utility>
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
    // The first file written to while it was read (or replaced while it was
    // read): the tree may hold a mixture of its two versions.
    std::optional<std::size_t> changed;
    // Whether that file is one its writers kept writing all through the
    // wait for them: reading the tree again would wait as long again, so the
    // call refuses at once, naming it.
    bool still_written = false;
    // The scanned files, in path order, that vanished before or while they
    // were read: the tree and the next cache hold none of them.
    std::vector<std::size_t> left_out;
};

// `items`, one per scanned file, without those at the indices `left_out`
// (ascending).
template <class T>
void drop_left_out(std::vector<T>& items, std::span<const std::size_t> left_out) {
    if (left_out.empty()) return;
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (next < left_out.size() && left_out[next] == i) {
            ++next;
            continue;
        }
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

// Reads the tree once, in path order, from the resume point on: the SHA-1
// of the reference over every byte, and each file's digest from the same
// bytes unless the cache vouches for the file as it was opened. The next
// cache has resumes along the stream. A file is read under a read lease
// where one can be had (read_lease.hpp); one read without, and changed
// within the settling time of the read, is looked at again once that time
// has passed (changing_files.hpp). A file replaced since the walk is read
// as it stands; one gone is left out.
[[nodiscard]] std::expected<HashedSource, VersioningError> hash_source(const std::filesystem::path& root,
                                                                       const SourceScan& scan,
                                                                       const CopyWhileReading* copies = nullptr);

}  // namespace tavrins::versioning::detail
