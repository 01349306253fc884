// File trees: which files make up a folder's content, the reference that
// names that content, and the snapshots that keep a copy of it.
//
// A tree is every entry below its root except the program's records entries
// (store::is_records_entry_name: ".tavrins" at any depth, with everything
// under them) and symbolic links, which are neither followed, listed nor
// copied. Folders are no part of the reference,
// which an empty folder does not change; a snapshot holds every folder its
// tree has, empty ones included, so trees that differ only in their folders
// share a reference but not a snapshot.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"

namespace tavrins::versioning {

// The start of every file tree reference; the SHA-1 digest follows in 40
// lowercase hex digits. References are compared only as whole texts.
inline constexpr std::string_view kFileTreeRefPrefix = "openssl-sha1-";

// A snapshot is named by its tree's reference. The reference hashes names as
// text, so two trees can share one (a file "x\y.txt" and a file "y.txt" in a
// folder "x"; two names that differ only in bytes that are no UTF-8): the
// first tree kept under a reference has it as its name, each later one the
// reference followed by "-2", "-3" and so on. A checkpoint's manifest names
// its tree's snapshot, so it holds the name.
//
// The reference a snapshot name stands for: the name without its "-N".
[[nodiscard]] std::string_view tree_ref_of_snapshot(std::string_view name);

// What one side of a checkpoint comparison knows about one path of a snapshot.
struct SnapshotFileProbe {
    std::string bytes;      // the head of the content; filled by read_file_head
    std::uint64_t len = 0;  // the file's size when present, else 0
    bool present = false;   // the path names a regular file in that snapshot

    bool operator==(const SnapshotFileProbe&) const = default;
};

// Appends the path relative to `base` of every file of the tree under
// `folder`, in no particular order (every caller sorts).
[[nodiscard]] std::expected<void, VersioningError> list_tree_files(const std::filesystem::path& base,
                                                                   const std::filesystem::path& folder,
                                                                   std::vector<std::filesystem::path>& out);

// Path order: component by component, each component by its unsigned bytes,
// a prefix first. So "a/b" sorts before "a.txt", unlike the whole texts.
[[nodiscard]] bool tree_path_less(const std::filesystem::path& a, const std::filesystem::path& b);
void sort_tree_paths(std::vector<std::filesystem::path>& paths);

// The relative path as hashed: its components as UTF-8 (invalid parts as
// U+FFFD), joined by "\".
[[nodiscard]] std::string tree_path_hash_text(const std::filesystem::path& relative);

// One file of a tree with the size that was hashed.
struct TreeFile {
    std::filesystem::path relative;
    std::uint64_t size = 0;
};

// A tree's reference and its files in path order.
struct TreeFingerprint {
    std::string ref;
    std::vector<TreeFile> files;
};

// SHA-1 over, for each file in path order: its hash text, 0x00, its bytes, 0xFF.
[[nodiscard]] std::expected<TreeFingerprint, VersioningError> fingerprint_tree(const std::filesystem::path& root);
[[nodiscard]] std::expected<std::string, VersioningError> file_tree_ref(const std::filesystem::path& root);

// Copies the tree at `source` into `target`, creating `target` and its
// missing parents; existing files there are replaced. Files are copied
// several at a time by the kernel. A failure leaves what was copied so far.
[[nodiscard]] std::expected<void, VersioningError> copy_file_tree(const std::filesystem::path& source,
                                                                  const std::filesystem::path& target);

// A tree's reference with every file's digest and mode, in path order.
struct DigestedTree {
    std::string ref;  // from fingerprint_source_tree and snapshot_source_tree: the tree's snapshot name
    TreeDigests files;
    std::vector<std::filesystem::path> folders;  // every folder of the walk, in path order
    FolderModes folder_modes;                    // the root's and those folders' permission bits
    bool from_cache = false;                     // named by the stat cache, no byte read
};

// The reference of a store's source tree, from the stat cache when every
// file is as it recorded (see tree_stat_cache.hpp), else by reading the tree
// once: the SHA-1 of the reference and each changed file's digest come from
// the same read. The cache is rewritten after a read. `ref` is the name the
// tree's snapshot has in the store, or would get if it were taken now.
[[nodiscard]] std::expected<DigestedTree, VersioningError> fingerprint_source_tree(const VersioningStore& store,
                                                                                   const std::filesystem::path& root);

// Makes sure a snapshot named for `tree`'s reference holds the tree of
// `source` and returns that folder. An existing snapshot is reused without a
// copy once its files, sizes and digests agree with the source (two
// different trees can share a reference); a tree that no
// snapshot of its reference holds gets the next free name. A new snapshot is
// built in a temporary sibling and renamed into place, so a failed or killed
// build is never taken for a whole snapshot. Its files are read-only; a file
// whose digest the snapshot of `share_from` (when given and digested) holds
// too is a hard link to that file, as is one the store-wide digest index
// finds in any other snapshot with its bytes checked; any other is copied
// (so is a file the link fails for). A copied file whose bytes are no
// longer those of its digest fails the snapshot, naming the file as a read
// does one that kept changing. Its digest manifest is written before the
// rename.
[[nodiscard]] std::expected<std::filesystem::path, VersioningError> take_snapshot(
    const VersioningStore& store, const std::filesystem::path& source, const DigestedTree& tree,
    const std::optional<std::string>& share_from);

// A source tree's digests and the snapshot folder that holds it.
struct SnapshotOfSource {
    DigestedTree tree;
    std::filesystem::path snapshot;
};

// fingerprint_source_tree and take_snapshot in one pass: while the tree is
// read and hashed, the new snapshot's folders are made and the files the
// stat cache vouches for are linked from `share_from`'s snapshot; the read
// confirms each link's digest (replacing any it does not) before the
// snapshot is renamed into place. Same answers as the two calls in turn.
[[nodiscard]] std::expected<SnapshotOfSource, VersioningError> snapshot_source_tree(
    const VersioningStore& store, const std::filesystem::path& root, const std::optional<std::string>& share_from);

// Removes what killed or failed snapshot builds left in `file_trees`: the
// builds of processes that are gone and this process's own. Callers hold
// the store's write lock, under which this process builds no other.
void sweep_snapshot_builds(const VersioningStore& store);

// Copies a snapshot out to `target` (never linking out of the store), each
// file with the mode its manifest recorded, or writable by its owner when
// there is no manifest.
[[nodiscard]] std::expected<void, VersioningError> copy_snapshot_out(const VersioningStore& store,
                                                                     std::string_view file_tree_ref,
                                                                     const std::filesystem::path& target);

// A reference must be usable as one folder name: "invalid file tree ref: {}".
[[nodiscard]] std::expected<void, VersioningError> validate_file_tree_ref(std::string_view ref);

// The relative path's text with "/" between components, for showing and for
// diff entries; a name that is no UTF-8 shows its invalid parts as U+FFFD,
// and a "\" in a name is shown as itself. Refused: an absolute path and a
// ".." component.
[[nodiscard]] std::expected<std::string, VersioningError> tree_entry_path_text(const std::filesystem::path& relative);

// Compares two files' bytes, streaming both.
[[nodiscard]] std::expected<bool, VersioningError> files_equal(const std::filesystem::path& a,
                                                               const std::filesystem::path& b);

inline constexpr std::size_t kExcerptBytes = 65536;

// Fills `probe.bytes` with at most the file's first 64 KiB when the probe is
// present, non-empty and not filled yet; otherwise does nothing.
[[nodiscard]] std::expected<void, VersioningError> read_file_head(const std::filesystem::path& path,
                                                                  SnapshotFileProbe& probe);

// At most the first 64 KiB of `bytes` as UTF-8, every invalid sequence (a
// character cut at the boundary included) replaced by U+FFFD; in the bytes'
// own buffer when they need no replacement.
[[nodiscard]] std::string lossy_excerpt(std::string bytes);

}  // namespace tavrins::versioning
