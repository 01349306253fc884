// The per-file digests of a snapshot, kept beside it in a small manifest
// (`file_trees`/<ref>.files), so that later snapshots can share unchanged
// files with it and diffs can recognise unchanged files without reading them.
// It also records every folder of the snapshot's tree, empty ones included,
// and the permission bits of those folders and of the tree's root: a
// snapshot is taken for a tree only when its folders and their modes are the
// tree's, and a restore then gives back exactly those folders with those
// modes. Manifests written before folders were recorded, or before their
// modes were, still read, with no folder records or no folder modes.
//
// A manifest only ever saves work: one that is missing, unreadable or does
// not decode is no manifest, and every caller then falls back to copying or
// reading the files themselves.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning {

// The first 128 bits of the SHA-256 of a file's bytes.
using FileDigest = std::array<unsigned char, 16>;

// The digest's bytes as a text, to key a hash map by.
[[nodiscard]] inline std::string digest_key(const FileDigest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

struct DigestedFile {
    std::filesystem::path relative;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // the permission bits the file had in the tree
    FileDigest digest{};

    bool operator==(const DigestedFile&) const = default;
};

// Files in path order.
using TreeDigests = std::vector<DigestedFile>;

// The permission bits of a tree's root and, in the order of the tree's
// folder list, of each folder below it.
struct FolderModes {
    std::uint32_t root = 0;
    std::vector<std::uint32_t> below;

    bool operator==(const FolderModes&) const = default;
};

[[nodiscard]] std::filesystem::path tree_digests_path(const VersioningStore& store, std::string_view file_tree_ref);

// Written through a temporary sibling and a rename as part of `changes`'s
// step, so it is whole or absent.
// `folders` are the tree's folders below its root, in path order, and
// `folder_modes` their modes (one for each of them).
[[nodiscard]] std::expected<void, VersioningError> write_tree_digests(
    const VersioningStore& store, platform::DurableChanges& changes, std::string_view file_tree_ref,
    const TreeDigests& files, const std::vector<std::filesystem::path>& folders, const FolderModes& folder_modes);

[[nodiscard]] std::optional<TreeDigests> read_tree_digests(const VersioningStore& store,
                                                           std::string_view file_tree_ref);

// A manifest's files and, when it records them, its tree's folders and
// their modes.
struct RecordedTree {
    TreeDigests files;
    std::optional<std::vector<std::filesystem::path>> folders;  // path order
    std::optional<FolderModes> folder_modes;
};

[[nodiscard]] std::optional<RecordedTree> read_recorded_tree(const VersioningStore& store,
                                                             std::string_view file_tree_ref);

// A manifest as read, its entries decoded where they lie in the one text it
// was inflated into. Walking it builds no path for each file: a diff of two
// large trees that share most of their files would otherwise spend most of
// its time building and freeing paths it never looks at again.
class DigestManifest {
public:
    // One file; `relative` ("/" between components) is a view of the manifest.
    struct Entry {
        std::string_view relative;
        std::uint64_t size = 0;
        std::uint32_t mode = 0;
        FileDigest digest{};
    };

    // The entries one after another, in path order.
    class Reader {
    public:
        // The next entry, or false after the last.
        bool next(Entry& entry);

    private:
        friend class DigestManifest;
        explicit Reader(std::string_view rest) : rest_(rest) {}
        std::string_view rest_;
    };

    // What a manifest records besides its files, by the form it was written in.
    enum class Form : unsigned char { FilesOnly, WithFolders, WithFolderModes };

    // A manifest whose every entry (and every folder and folder mode its
    // form records) decodes, none missing and nothing after the last;
    // anything else is no manifest.
    [[nodiscard]] static std::optional<DigestManifest> decode(std::string raw, Form form);

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] Reader entries() const {
        return Reader(std::string_view(raw_).substr(sizeof(std::uint64_t), entries_bytes_));
    }
    // The tree's folders in path order ("/" between components); none for a
    // manifest written before folders were recorded.
    [[nodiscard]] const std::optional<std::vector<std::string>>& folders() const { return folders_; }
    // Their modes; none for a manifest written before folder modes were recorded.
    [[nodiscard]] const std::optional<FolderModes>& folder_modes() const { return folder_modes_; }

private:
    DigestManifest(std::string raw, std::size_t count, std::size_t entries_bytes,
                   std::optional<std::vector<std::string>> folders, std::optional<FolderModes> folder_modes)
        : raw_(std::move(raw)),
          count_(count),
          entries_bytes_(entries_bytes),
          folders_(std::move(folders)),
          folder_modes_(std::move(folder_modes)) {}
    // The entries' count, the entries, then the folders' count and the
    // folders, then the root's mode and each folder's.
    std::string raw_;
    std::size_t count_ = 0;
    std::size_t entries_bytes_ = 0;
    std::optional<std::vector<std::string>> folders_;
    std::optional<FolderModes> folder_modes_;
};

// The manifest of `file_tree_ref` read in place; none wherever read_tree_digests gives none.
[[nodiscard]] std::optional<DigestManifest> read_digest_manifest(const VersioningStore& store,
                                                                 std::string_view file_tree_ref);

}  // namespace tavrins::versioning
