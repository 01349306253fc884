#pragma once
// Copying files into and out of the store: the content copy (clone, in-kernel
// copy, or plain reads through a bounded buffer), a small bounded pool that
// runs copies side by side, a tree's listing by depth and the making of its
// folders, the folder modes a managed copy keeps, the removal of a tree, and
// the plan and staging of a snapshot placed at a target.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"

namespace tavrins::versioning::detail {

// Copies, links and removals are mostly the kernel's work on page cache and
// metadata, so they scale with cores (2 to 8 threads); more only contend.
[[nodiscard]] unsigned copy_threads();

// A shared-extent clone where the file system offers one, else in-kernel
// copying, else plain reads (also for anything that is no regular file).
// A failure names the file it was reading (`from_path`) or writing (`to`'s).
[[nodiscard]] std::expected<void, VersioningError> copy_content(int from, const platform::WritableFile& to,
                                                                bool regular, const std::filesystem::path& from_path);

// Runs `work(i)` for every i below `count` on a small bounded pool (of at
// most `threads`); the first failure stops the others from taking more.
[[nodiscard]] std::expected<void, VersioningError> run_on_pool(
    std::size_t count, const std::function<std::expected<void, VersioningError>(std::size_t)>& work,
    unsigned threads = copy_threads());

// Where the runs of consecutive paths that share a folder start, at most
// `most` paths each, closed by `count`: a pool that takes a run at a time
// keeps its threads out of each other's folders, whose locks they would
// otherwise spin on. `path(i)` is the i-th path, components joined by "/".
[[nodiscard]] std::vector<std::size_t> folder_runs(std::size_t count,
                                                   const std::function<std::string_view(std::size_t)>& path,
                                                   std::size_t most = std::numeric_limits<std::size_t>::max());

struct CopyJob {
    std::filesystem::path from;
    std::filesystem::path to;
    std::optional<mode_t> mode;  // the source's own when empty
};

// Copies as one change of `changes`: the new file is noted as it is made.
[[nodiscard]] std::expected<void, VersioningError> copy_with_mode(platform::DurableChanges& changes,
                                                                  const CopyJob& job);

// copy_with_mode through a bounded buffer, giving the digest of the bytes it
// wrote, taken as they went by: a copy from a file that someone else may be
// writing then says which bytes it holds, as no clone or kernel copy can.
[[nodiscard]] std::expected<FileDigest, VersioningError> copy_with_digest(platform::DurableChanges& changes,
                                                                          const CopyJob& job);

// Walks `source`, creating every folder below `target` at once and
// collecting the files to copy (`files` holds their paths below `source`)
// and, when asked for, the folders made (below `target`/`relative`, parents
// first).
[[nodiscard]] std::expected<void, VersioningError> plan_copy(
    platform::DurableChanges& changes, const std::filesystem::path& source, const std::filesystem::path& target,
    const std::filesystem::path& relative, std::vector<CopyJob>& jobs, std::vector<std::filesystem::path>& files,
    std::vector<std::filesystem::path>* folders = nullptr);

enum class Listed { Skip, Folder, File };
using ClassifyEntry = std::function<Listed(const std::filesystem::path& name, const std::filesystem::file_status&)>;

// A tree's folders (below its root, parents first, by depth) and other
// entries, as paths relative to the root, as `classify` sorts them. Each
// depth is listed with its folders read side by side, since a deep tree is
// mostly waiting on folders.
struct LevelListing {
    std::vector<std::filesystem::path> folders;
    std::vector<std::size_t> level_ends;  // where each depth's folders end in `folders`
    std::vector<std::filesystem::path> files;
};

[[nodiscard]] std::expected<LevelListing, VersioningError> list_by_levels(const std::filesystem::path& root,
                                                                          const ClassifyEntry& classify);

// Makes every listed folder below `target` (which must exist), a depth at a
// time and the folders of one depth side by side.
[[nodiscard]] std::expected<void, VersioningError> make_listed_folders(platform::DurableChanges& changes,
                                                                       const std::filesystem::path& target,
                                                                       const LevelListing& listing);

// What a managed copy takes of a folder (its folders and regular files with
// their permission bits; links, pipes, sockets and devices left out, as
// opening one could block; names in `left_out` skipped at any depth, with
// everything under them), listed, with every folder already made below
// `target` (created with its parents): the files are left to the caller.
[[nodiscard]] std::expected<LevelListing, VersioningError> make_folder_copy(platform::DurableChanges& changes,
                                                                            const std::filesystem::path& source,
                                                                            const std::filesystem::path& target,
                                                                            std::span<const std::string_view> left_out);

// The mode a managed copy's folder gets for the mode it had: its permission
// bits with the setgid and sticky bits (an office's group share keeps its
// group for new files by the one, a shared drop folder its owners' files by
// the other), as a copied file keeps them, with read, write and search for
// its owner always, since the program writes, lists and removes inside the
// copies it manages (a folder its owner could not write would keep a restore
// from removing the tree it replaced).
inline constexpr mode_t kFolderModeBits = S_ISGID | S_ISVTX | 0777;
[[nodiscard]] constexpr mode_t managed_folder_mode(std::uint32_t mode) {
    return static_cast<mode_t>(mode & kFolderModeBits) | S_IRWXU;
}

// Gives `root` and each of `folders` below it (as `modes` records them, in
// the same order) its managed_folder_mode, once nothing more is put in them,
// as changes of `changes`' step.
[[nodiscard]] std::expected<void, VersioningError> set_folder_modes(platform::DurableChanges& changes,
                                                                    const std::filesystem::path& root,
                                                                    const std::vector<std::filesystem::path>& folders,
                                                                    const FolderModes& modes);
[[nodiscard]] std::expected<void, VersioningError> set_folder_modes(platform::DurableChanges& changes,
                                                                    const std::filesystem::path& root,
                                                                    const std::vector<std::string>& folders,
                                                                    const FolderModes& modes);

// One file of a snapshot as it is to be placed at a target. A large tree's
// plan holds hundreds of thousands of them: each is a view, of the digest
// manifest for a file it records, else of a name the plan keeps.
struct PlannedFile {
    std::string_view relative;  // components joined by "/"
    std::uint32_t mode = 0;     // the permission bits it is placed with
    bool recorded = false;      // the manifest records it, with `size` and `digest`
    std::uint64_t size = 0;
    FileDigest digest{};
};

// A snapshot's files as they are to be placed at a target, in path order,
// with every folder already made there.
struct SnapshotPlan {
    std::vector<PlannedFile> files;
    std::vector<std::string> folders;          // below the target, in path order
    std::deque<std::string> unrecorded_names;  // what the views of unrecorded files see
    bool manifest_exact = false;               // the manifest records these files and no other
};

// Puts planned file `i` at `to` some other way than copying it out of the
// store (a link to an equal file outside the store); false when it did not,
// and the file is then copied. Only offered files the manifest records.
using ReuseFile = std::function<bool(std::size_t i, const PlannedFile& file, const std::filesystem::path& to)>;

// copy_snapshot_out, offering every file the snapshot's manifest records to
// `reuse` first. Without a manifest every file is copied.
[[nodiscard]] std::expected<void, VersioningError> copy_snapshot_out_reusing(const VersioningStore& store,
                                                                             std::string_view file_tree_ref,
                                                                             const std::filesystem::path& target,
                                                                             const ReuseFile& reuse);

// What stage_snapshot placed, each file in path order as it was read back.
struct StagedSnapshot {
    std::string ref;  // the file tree reference of the staged files
    SnapshotPlan plan;
    std::vector<FileStat> read;         // each file's stat when it was read back
    std::vector<std::uint64_t> sizes;   // and the bytes read
    std::vector<unsigned char> reused;  // placed by `reuse` rather than copied
    std::vector<HashResume> resumes;    // along the read back, by index in the plan's files
};

// What lets a read back go on from a resume instead of the first byte: the
// stat cache of a tree whose files were reused, and whether staged file `i`
// at `relative` (once placed) is that tree's file `i` itself, at the same
// place and vouched for by the cache. Up to the first that is not, the
// staged stream is the cached one.
struct ReusedStream {
    const TreeStatCache* cache = nullptr;
    std::function<bool(std::size_t i, std::string_view relative)> is_cached_file;
};

// Stages snapshot `file_tree_ref` at `target` as copy_snapshot_out_reusing
// does, each file and folder made as a change of `changes`, with `manifest` (its digest manifest, if it reads; it must
// outlive the answer, whose plan views it), and reads what was staged back from `target` while later files are still
// being placed (each file once it is whole, in path order), from the last resume of `reused` before the first staged
// file that is not the cached one. `once_placed` runs when every file is in place, while the last ones are still being
// read; it must not touch those files.
[[nodiscard]] std::expected<StagedSnapshot, VersioningError> stage_snapshot(
    platform::DurableChanges& changes, const VersioningStore& store, std::string_view file_tree_ref,
    const DigestManifest* manifest, const std::filesystem::path& target, const ReuseFile& reuse,
    const ReusedStream& reused, const std::function<std::expected<void, VersioningError>()>& once_placed);

}  // namespace tavrins::versioning::detail
