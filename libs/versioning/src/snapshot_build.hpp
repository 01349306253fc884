#pragma once
// A snapshot being built: a temporary sibling of the snapshots, named with
// the building process, that is renamed into place under its reference once
// whole and removed on every other way out. Files are placed read-only, as
// links into the snapshot being replaced where their digests match, else as
// copies.

#include <sys/types.h>

#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "digest_index.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tavrins/versioning/store.hpp"
#include "tree_copy.hpp"

namespace tavrins::versioning::detail {

inline constexpr std::string_view kBuildPrefix = store::kSnapshotBuildPrefix;
inline constexpr mode_t kSnapshotFileMode = 0444;

// How a file got into a snapshot build before its digest was known.
struct Placement {
    enum class Kind : unsigned char { None, Linked, Copied };
    Kind kind = Kind::None;
    FileDigest digest{};  // the digest a link was made for
};

class SnapshotBuild {
public:
    // A new empty build, whose first step is `changes` when given (what its
    // caller wrote already, to go to the disk with the build).
    [[nodiscard]] static std::expected<SnapshotBuild, VersioningError> start(
        const VersioningStore& store, std::unique_ptr<platform::DurableChanges> changes = nullptr);

    // Lets files of the snapshot `file_tree_ref` be linked into the build,
    // when it has a digest manifest; otherwise nothing is shared.
    void share_from(const VersioningStore& store, const std::optional<std::string>& file_tree_ref);

    SnapshotBuild(SnapshotBuild&& other) noexcept;
    SnapshotBuild& operator=(SnapshotBuild&&) = delete;
    ~SnapshotBuild();

    [[nodiscard]] const std::filesystem::path& folder() const { return partial_; }

    // The build's first step: every file and folder made in it (and
    // anything else its caller wrote to go to the disk with it, such as a
    // new managed copy) is made through it; finish() flushes them all before
    // anything names the build.
    [[nodiscard]] platform::DurableChanges& changes() const { return *changes_; }

    [[nodiscard]] std::expected<void, VersioningError> make_folders(
        const std::vector<std::filesystem::path>& folders) const;

    // Makes the folders above `relative` that are missing.
    [[nodiscard]] std::expected<void, VersioningError> make_parents(const std::filesystem::path& relative) const;

    // One file to link to the shared snapshot's file with `digest`:
    // `relative` is its path below the build, components joined by "/".
    struct SharedLink {
        std::string_view relative;
        const FileDigest* digest = nullptr;  // none: the file is not linked
    };

    // Links each of `files` (in path order) that has a digest to the shared
    // snapshot's file with that digest; per file, whether it was linked. A
    // file is not linked when the shared snapshot has no such file or the
    // file system refused (another device, too many links): a copy has to
    // do. The files of one folder are linked by one thread through handles
    // on both folders, so that no two threads wait on one folder and no path
    // is walked from the root again. It runs beside the read of the tree,
    // on the cores the read leaves free.
    [[nodiscard]] std::vector<unsigned char> link_shared(std::span<const SharedLink> files) const;

    // Copies `relative` from the source, read-only.
    [[nodiscard]] CopyJob copy_of(const std::filesystem::path& source, const std::filesystem::path& relative) const {
        return {source / relative, partial_ / relative, kSnapshotFileMode};
    }

    // Places every file `placed` does not hold the right one for (a link
    // made for a digest the read did not give is replaced), writes the
    // digest manifest and renames the build into place, each step on the
    // disk before the next (the build's files and folders, then its manifest
    // and name), so that a snapshot found under its name after a power cut
    // holds its bytes. A file copied from
    // `source` here whose bytes are no longer those of its digest (someone
    // wrote it after it was read) fails the build with kept_changing, and is
    // named in `changed` (components joined by "/") when that is given, so
    // that the caller can read the tree again.
    [[nodiscard]] std::expected<std::filesystem::path, VersioningError> finish(
        const VersioningStore& store, const std::filesystem::path& source, const DigestedTree& tree,
        const std::vector<Placement>& placed, std::optional<std::string>* changed = nullptr);

private:
    // A stored file with `file`'s digest: in the shared snapshot, else one
    // the store-wide index finds (its bytes checked).
    [[nodiscard]] std::optional<std::filesystem::path> stored_file(const DigestedFile& file,
                                                                   const DigestIndex& index) const;

    SnapshotBuild(std::filesystem::path partial, std::unique_ptr<platform::DurableChanges> changes)
        : partial_(std::move(partial)), changes_(std::move(changes)) {}

    // A digest's first bytes: digests are uniform, so these spread a map's keys.
    struct DigestHash {
        std::size_t operator()(const FileDigest& digest) const {
            std::size_t hash = 0;
            std::memcpy(&hash, digest.data(), sizeof hash);
            return hash;
        }
    };

    std::filesystem::path partial_;
    std::unique_ptr<platform::DurableChanges> changes_;
    std::filesystem::path shared_root_;
    // The shared snapshot's manifest as read, and each digest's file in it
    // (a view of the manifest): a map of a path object per file would cost a
    // save point of a large tree more than the links it makes.
    std::unique_ptr<const DigestManifest> shared_manifest_;
    std::unordered_map<FileDigest, std::string_view, DigestHash> shareable_;
};

// Whether a snapshot holds a tree, and how far its digest manifest says so.
enum class SnapshotHolds : unsigned char {
    No,
    Yes,            // files, folders and modes as its manifest records them
    YesFilesOnly,   // files as recorded, folders as they stand (a manifest from before folders were recorded)
    YesUnrecorded,  // files, sizes and folders as they stand (no manifest)
};

// The name `tree`'s snapshot has in the store: the first of its reference's
// names (tree_ref_of_snapshot) whose snapshot holds exactly its files, sizes,
// digests, modes and folders, else the first name no snapshot has yet.
struct SnapshotName {
    std::string name;
    bool stored = false;  // a snapshot of that name holds the tree
    SnapshotHolds holds = SnapshotHolds::No;
};

[[nodiscard]] std::expected<SnapshotName, VersioningError> find_snapshot_name(const VersioningStore& store,
                                                                              const DigestedTree& tree);

}  // namespace tavrins::versioning::detail
