// What the last fingerprint of a store's source tree saw of each file, so
// that an unchanged tree is named again without reading a byte, as git
// trusts its index, and where the reference's SHA-1 stood before some of
// its files, so that a tree changed only after them is hashed from there.
//
// An entry is trusted only when the file's device, inode, size, mode and
// modification and change times (in nanoseconds) are all as recorded and the
// file is not "racy": changed at or after the moment the cache was written,
// when a later change within the file system's clock granularity would leave
// every recorded value the same. A missing or corrupt cache is no cache.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"

namespace tavrins::versioning {

struct FileStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // type and permission bits
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileStat&) const = default;
};

struct CachedFile {
    // Components joined by "/": a path object per file would hold each of
    // its components again, and a large tree's cache has hundreds of
    // thousands of them.
    std::string relative;
    FileStat stat;
    FileDigest digest{};
};

// The whole state of the reference's SHA-1 computation at one point of its
// stream, as this machine's SHA-1 keeps it.
using TreeHashState = std::array<unsigned char, 96>;

// The state before the hash text of file `file` (an index in the cache's
// files) went in: every file before it, in the cache's order, had gone in
// whole as the cache records it.
struct HashResume {
    std::uint64_t file = 0;
    TreeHashState state{};
};

struct TreeStatCache {
    std::filesystem::path root;  // the tree it describes, as the caller named it
    std::string ref;
    std::vector<CachedFile> files;    // path order
    std::int64_t written_ns = 0;      // the cache file's own modification time
    std::vector<HashResume> resumes;  // by file, each after the one before

    // True when `stat` may be trusted for a file recorded with `cached`.
    [[nodiscard]] bool trusts(const FileStat& cached, const FileStat& now) const {
        return cached == now && now.modified_ns < written_ns && now.changed_ns < written_ns;
    }
};

// How far apart in the stream resumes are kept: a changed file costs the
// hashing of at most this much before it besides the files from it on.
inline constexpr std::uint64_t kHashResumeEvery = std::uint64_t{1} << 20;

[[nodiscard]] std::optional<TreeStatCache> read_tree_stat_cache(const VersioningStore& store);

// Replaces the cache whole (temporary file and rename); a failure only
// costs the next fingerprint its shortcut, so it is not reported.
void write_tree_stat_cache(const VersioningStore& store, const TreeStatCache& cache);

// The same for a tree this process has just written itself and nothing else
// writes meanwhile: first waits (a clock tick at most) until the clock has
// passed the newest change recorded, so that no entry is racy only for
// sharing the cache's tick. Never for a tree others may be writing: a change
// in the tick of the one recorded would go unseen.
void write_own_tree_stat_cache(const VersioningStore& store, const TreeStatCache& cache);

}  // namespace tavrins::versioning
