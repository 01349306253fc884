#pragma once
// The fast walk of a source tree and its read-ahead: what a fingerprint
// needs before and while it hashes.
//
// The walk lists the same files as list_tree_files (".tavrins" entries and
// links skipped, every other non-folder a file) with what lstat says of
// each, and every folder with its permission bits, several folders at a
// time. The read-ahead opens and reads the files
// on a few threads while the caller takes their bytes strictly in order,
// so one ordered stream can be hashed without waiting on each read.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "read_lease.hpp"
#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/tree_digests.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"

namespace tavrins::versioning::detail {

struct ScannedFile {
    std::string relative;  // components joined by "/"
    FileStat stat;
};

struct ScannedFolder {
    std::string relative;    // components joined by "/"
    std::uint32_t mode = 0;  // permission bits with the setgid and sticky bits (kFolderModeBits)
};

struct ScannedTree {
    std::vector<ScannedFile> files;      // path order
    std::vector<ScannedFolder> folders;  // below the root, path order, so parents first
    std::uint32_t root_mode = 0;         // the root's permission bits
};

// Path order on "/"-joined relative texts: the separator sorts below every
// byte, which is tree_path_less's component-by-component order.
[[nodiscard]] bool scanned_path_less(std::string_view a, std::string_view b);

[[nodiscard]] std::expected<ScannedTree, VersioningError> scan_tree(const std::filesystem::path& root);

[[nodiscard]] FileStat file_stat_of(const struct stat& st);

// What one file's read gave: its stat when opened, the bytes read, and the
// 128-bit SHA-256 prefix of those bytes when it was asked for.
struct FileRead {
    FileStat opened;
    std::uint64_t size = 0;
    std::optional<FileDigest> digest;
    // The file's size, modification or change time after the read differs
    // from when it was opened, or the read did not give the size it had
    // then: it was written to meanwhile, and the bytes may mix two versions.
    // So is a file its writers kept writing all through the wait for them.
    bool changed = false;
    // It was gone when it was to be opened, or its name led to nothing once
    // it was read (an office program's owner file, removed when its
    // document closed): no part of the tree, and no change either. What was
    // read of it adds nothing to a tree's reference.
    bool vanished = false;
    // What was known of its writers (read_lease.hpp); Unknown unless the
    // read was asked to watch them.
    Writers writers = Writers::Unknown;
};

struct OrderedReadCallbacks {
    // Optional, on a reader thread, before the file is opened: false when it
    // is not there to be read (the read then fails at that file).
    std::function<bool(std::size_t)> ready;
    // On a reader thread, once the file is open: should its digest be taken?
    std::function<bool(std::size_t, const FileStat&)> wants_digest;
    // On the caller's thread, in file order: before the file's bytes, each
    // run of its bytes, and once it has been read whole.
    std::function<void(std::size_t)> begin_file;
    std::function<void(std::string_view)> bytes;
    std::function<void(std::size_t, const FileRead&)> end_file;
    // Optional, on a reader thread, for each file whose digest is taken: a
    // copy its bytes are written to as they are read, opened once the file
    // is and closed once it is read whole; a failure fails its read.
    std::function<std::expected<void, VersioningError>(std::size_t, const FileStat&)> open_copy;
    std::function<std::expected<void, VersioningError>(std::size_t, std::string_view)> write_copy;
    std::function<std::expected<void, VersioningError>(std::size_t)> close_copy;
    // Optional, on a reader thread, once a file's bytes are read and before
    // it is looked at again for a change: a test's seam.
    std::function<void(std::size_t)> after_read;
    // Whether each file is read under a read lease, its writers waited for
    // (read_lease.hpp): for the person's files, never for the program's own.
    bool watch_writers = false;
};

// The after_read a test's read seams (ReadSeamScope, taken on the calling
// thread) want for the files of `paths` below `root`; none in operation.
// Calls the calling thread's after_listing seam, if any, for `root`.
void after_listing_seam(const std::filesystem::path& root);

[[nodiscard]] std::function<void(std::size_t)> after_read_seam(const std::filesystem::path& root,
                                                               std::span<const std::string_view> paths);

// Reads every file of `paths` (below `root`, components joined by "/") once,
// in order as far as the callbacks see.
// The first failure (in file order) is returned after the files before it
// were handed over whole; nothing after it is.
// `readers` threads read; three keep one SHA-1 busy when nothing else is
// done with the bytes.
inline constexpr unsigned kReadThreads = 3;
[[nodiscard]] std::expected<void, VersioningError> read_in_order(const std::filesystem::path& root,
                                                                 std::span<const std::string_view> paths,
                                                                 const OrderedReadCallbacks& callbacks,
                                                                 unsigned readers = kReadThreads);

}  // namespace tavrins::versioning::detail
