#pragma once
// When what a versioning call wrote reaches stable storage.
//
// A call answers only once everything it wrote is on the disk, and it
// writes in an order in which nothing reaches the disk before what it
// names: a snapshot's files and folders (or a restore's stage, or a new
// managed copy) first, then the records that name them (the snapshot's
// digest manifest, the checkpoint manifest, a save point or archive
// record), then the operation log line, and only then does the caller
// write its row and answer. Between those steps the store flushes.
//
// A flush is one syncfs of the file system that holds the workspace root
// (the managed copy and its store always share one, since a restore
// renames between them). A snapshot of a large tree has hundreds of
// thousands of new files and as many folders: flushing each from the copy
// workers costs a journal commit and a cache flush per file, tens of
// seconds where one syncfs takes about what `sync` after `cp -a` takes
// (see the door bench), and only syncfs is sure to cover every file and
// folder entry whatever the file system. Git's batch mode (start each
// file's write-back, then flush one file) is as quick but counts on one
// file system's journal carrying the others' data with it. The price of
// syncfs is that it also writes out what other programs left pending on
// the same file system. A new managed copy takes its first half: each file's
// write-back starts as soon as the file is whole, so that the disk writes
// while the copy goes on and the syncfs after it waits the less.
//
// Left unflushed on purpose: the store-wide digest index (each of its
// entries is a hint whose bytes are compared before a file is shared, so a
// lost, torn or stale one only costs a copy) and the tree stat cache (it
// ends with a checksum and reads as absent when torn, and it vouches only
// for a file whose device, inode, size, mode and both times are all as it
// recorded; a lost one only costs a read).

#include <expected>
#include <filesystem>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/store.hpp"

namespace tavrins::versioning::detail {

// Tells the recorder a test installed (platform::RecordingScope), if any,
// that `path` (a record, or a tree every entry of which is written by now)
// was written, or that it was flushed by other means.
void note_written(const VersioningStore& store, const std::filesystem::path& path);
void note_flushed(const std::filesystem::path& path);

// Puts everything written so far on the file system of the store's
// workspace root on stable storage.
[[nodiscard]] std::expected<void, VersioningError> flush_writes(const VersioningStore& store);

// Flushes one folder's entries (a rename into or out of it).
[[nodiscard]] std::expected<void, VersioningError> flush_folder_entries(const VersioningStore& store,
                                                                        const std::filesystem::path& folder);

}  // namespace tavrins::versioning::detail
