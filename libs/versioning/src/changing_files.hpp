#pragma once
// What a save point does about a file that someone writes while it is
// saved: the tree is read again, and a file that changes under every read
// makes it refuse with the one message that names the file.
//
// Each of the person's files is read under a read lease where one can be
// had, which proves the read whole (read_lease.hpp). Where none can, a read
// that saw no change proves little when the file was written just before
// it: a sync client that rewrites a file in place pauses between its
// writes, and a read made in such a pause finds the times unchanged across
// it and a mixture of two versions in the bytes. So a file read without a
// lease and changed within a short settling time of the read, as git treats
// a racily clean file, is looked at again once that time has passed since
// its last change: written again in place meanwhile, it counts as changed
// and is read again; still as it was read, what was read is what it settled
// to. One removed or replaced by another file after its read keeps what was
// read of it. A file gone before or while it is read is no part of the tree
// and no change (an office program's owner file, made anew over and over, is
// not waited for): the tree is what is there.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "tavrins/versioning/error.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning::detail {

// How often a tree is read before a file that changes under every read
// makes the save point refuse: a writer that saves once is waited out, one
// that keeps writing is named.
inline constexpr int kReadAttempts = 3;

// How long a file must have stood unchanged before a read for the read to
// count as one whole version: well beyond the pauses of a writer between
// the pieces of one save, and short enough that a save point right after an
// edit waits unnoticed.
inline constexpr std::chrono::milliseconds kSettlingTime{50};

// The moment a read of a tree begins, on the clock that sets files' times.
[[nodiscard]] inline std::int64_t read_start_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Whether a file read with `opened` as its stat, in a read that began at
// `started_ns`, was modified or changed too shortly before (or after) that
// to be sure it held one version.
[[nodiscard]] inline bool still_settling(const FileStat& opened, std::int64_t started_ns) {
    const std::int64_t settled_before = started_ns - std::chrono::nanoseconds(kSettlingTime).count();
    return std::max(opened.modified_ns, opened.changed_ns) >= settled_before;
}

// Whether the file read at `path` with `opened` as its stat still stands
// there, the same file, written since: its size or times are no longer
// those it was read with.
[[nodiscard]] inline bool rewritten_in_place(const std::filesystem::path& path, const FileStat& opened) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_ino != opened.inode || st.st_dev != opened.device) return false;
    const FileStat now = file_stat_of(st);
    return now.size != opened.size || now.modified_ns != opened.modified_ns || now.changed_ns != opened.changed_ns;
}

// Waits until files whose newest modification or change is `newest_ns`
// have settled: before a read, so that a file saved just now is not read
// twice; after one, before the files still settling are looked at again.
inline void wait_until_settled(std::int64_t newest_ns) {
    const std::int64_t settling = std::chrono::nanoseconds(kSettlingTime).count();
    // Never longer than the settling time: a time set ahead is no reason to wait.
    const std::int64_t left = std::min(newest_ns + settling - read_start_ns(), settling);
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

// The refusal for `relative` (components joined by "/") below `root`.
[[nodiscard]] inline VersioningError kept_changing(const std::filesystem::path& root, std::string_view relative) {
    return VersioningError::io(std::make_error_code(std::errc::resource_unavailable_try_again), root / relative,
                               "kept changing while it was read");
}

// Reads the tree at `root` by `once(changed)` again while a read names in
// `changed` a file (components joined by "/") that changed or vanished under
// it, or was written again in place as it settled, at most kReadAttempts
// times in all, each once the settling time has passed; then refuses,
// naming that file.
template <class Once>
[[nodiscard]] auto read_while_changing(const std::filesystem::path& root, Once once)
    -> decltype(once(std::declval<std::optional<std::string>&>())) {
    for (int attempt = 1;; ++attempt) {
        std::optional<std::string> changed;
        auto read = once(changed);
        if (!read || !changed) return read;
        if (attempt == kReadAttempts) return std::unexpected(kept_changing(root, *changed));
        std::this_thread::sleep_for(kSettlingTime);
    }
}

}  // namespace tavrins::versioning::detail
