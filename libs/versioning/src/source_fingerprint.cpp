/*
 * Gives a source tree its file digests and its snapshot name, from the stat cache alone when that
 * vouches for every file, and otherwise from one read that also renews the cache.
 */
#include "tavrins/versioning/file_tree.hpp"

#include <utility>

#include "changing_files.hpp"
#include "snapshot_build.hpp"
#include "source_read.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using namespace detail;

std::expected<DigestedTree, VersioningError> fingerprint_source_tree(const VersioningStore& store,
                                                                     const fs::path& root) {
    auto tree = read_while_changing(
        root, [&](std::optional<std::string>& changed) -> std::expected<DigestedTree, VersioningError> {
            auto scan = scan_source(store, root);
            if (!scan) return std::unexpected(scan.error());
            after_listing_seam(root);
            // The file counts must match too: with one of five cached files deleted, the other
            // four may all be trusted, yet the tree is read.
            if (scan->all_trusted()) return tree_from_cache(*scan);
            auto hashed = hash_source(root, *scan);
            if (!hashed) return std::unexpected(hashed.error());
            if (hashed->changed) {
                const std::string& relative = scan->scanned.files[*hashed->changed].relative;
                if (hashed->still_written) return std::unexpected(kept_changing(root, relative));
                // Copies the path, since `relative` points into `scan`, which ends with this call;
                // the empty tree returned next is no result.
                changed = relative;
                return DigestedTree{};
            }
            // There is none when a file's read size differs from its size at opening.
            if (hashed->next_cache) write_tree_stat_cache(store, *hashed->next_cache);
            return std::move(hashed->tree);
        });
    if (!tree) return std::unexpected(tree.error());
    // The cache's name is only a start: a name says which tree only once its
    // snapshot is seen to hold it.
    auto named = find_snapshot_name(store, *tree);
    if (!named) return std::unexpected(named.error());
    tree->ref = std::move(named->name);
    return tree;
}

}  // namespace tavrins::versioning
