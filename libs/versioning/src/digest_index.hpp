#pragma once
// A store-wide index of the files its snapshots hold, by digest, so that a
// new snapshot can share a file with any stored snapshot, not only with the
// one it replaces.
//
// Each snapshot build appends one record per file it stored anew: the
// file's digest and size, the snapshot's reference and the file's path in
// it, closed by a checksum. Records that do not read (a torn append, any
// damage) are no records, and a file found through the index is linked only
// after its size and bytes are seen to match the digest: the index can cost
// a copy, never give a wrong share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"

namespace tavrins::versioning::detail {

class DigestIndex {
public:
    // The store's index, as far as it knows the digests `wanted` (their
    // digest_key texts); an empty one when there is none.
    [[nodiscard]] static DigestIndex read(const VersioningStore& store, const std::unordered_set<std::string>& wanted);

    // A stored file with `digest` and `size` whose bytes were checked, or nothing.
    [[nodiscard]] std::optional<std::filesystem::path> find(const FileDigest& digest, std::uint64_t size) const;

    [[nodiscard]] bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        std::string ref;       // the snapshot holding the file
        std::string relative;  // its path in that snapshot
        std::uint64_t size = 0;
    };
    std::filesystem::path trees_;
    std::unordered_map<std::string, Entry> entries_;  // digest bytes to a stored file
};

// Appends the records of `files` (paths inside the snapshot `file_tree_ref`);
// a failure only costs later snapshots some sharing, so it is not reported.
void append_to_digest_index(const VersioningStore& store, std::string_view file_tree_ref,
                            const std::vector<const DigestedFile*>& files);

}  // namespace tavrins::versioning::detail
