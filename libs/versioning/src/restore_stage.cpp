/*
 * Matches files of the tree being replaced with files a restore is about to stage, so that equal
 * ones are hard linked. The constructor walks the stat cache and the wanted manifest side by side
 * and sorts the cached files into those that fit at their own path and those findable by digest.
 * link_into then picks a candidate and try_link claims it, checks it on disk and links it. Flags
 * indexed like the cache's files carry the outcome to stream and linked_paths.
 */
#include "restore_stage.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "digest.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

ReplacedFiles::ReplacedFiles(const VersioningStore& store, const fs::path& target, const DigestManifest* wanted)
    : target_(target) {
    cache_ = read_tree_stat_cache(store);
    // A cache taken of another root says nothing about this target. Dropping it leaves the flag
    // vectors empty too, which is the state the other methods treat as having nothing to offer.
    if (!cache_ || cache_->root != target || !wanted) {
        cache_.reset();
        return;
    }
    const std::size_t count = cache_->files.size();
    taken_ = std::vector<std::atomic<bool>>(count);
    linked_ = std::vector<std::atomic<bool>>(count);
    at_own_path_ = std::vector<std::atomic<bool>>(count);
    // Unlike the atomic flags, this packs its bits together, so it is written here in the
    // constructor and just read afterwards.
    fits_own_path_.assign(count, false);
    auto entries = wanted->entries();
    DigestManifest::Entry entry;
    bool have_entry = entries.next(entry);
    for (std::size_t i = 0; i < count; ++i) {
        // Both lists are in path order, so one pass is enough. With cached a, c and wanted b, c: a
        // is not reached by b and goes to elsewhere_; for c the walk skips b, then compares c with
        // c.
        const CachedFile& file = cache_->files[i];
        while (have_entry && scanned_path_less(entry.relative, file.relative)) have_entry = entries.next(entry);
        // Kept for the staged file at its own path when that one is
        // equal; any other may stand in for a moved or copied file.
        if (have_entry && entry.relative == file.relative && fits(file, entry.digest, entry.size, entry.mode)) {
            fits_own_path_[i] = true;
        } else {
            elsewhere_.emplace(digest_key(file.digest), i);
        }
    }
}

bool ReplacedFiles::link_into(platform::DurableChanges& changes, const PlannedFile& wanted, const fs::path& to) {
    if (!cache_) return false;
    // A file reserved for its own path is not in elsewhere_, and when linking it fails the search
    // by digest is not tried: the caller copies instead.
    if (const std::optional<std::size_t> own = at_path(wanted.relative); own && fits_own_path_[*own]) {
        if (!try_link(changes, *own, to)) return false;
        at_own_path_[*own] = true;
        return true;
    }
    const auto [first, last] = elsewhere_.equal_range(digest_key(wanted.digest));
    for (auto it = first; it != last; ++it) {
        if (fits(cache_->files[it->second], wanted.digest, wanted.size, wanted.mode) &&
            try_link(changes, it->second, to))
            return true;
    }
    return false;
}

ReusedStream ReplacedFiles::stream() const {
    if (!cache_) return {};
    // The callback captures `this`, so the ReplacedFiles must outlive the stream and stay where it
    // is.
    return {&*cache_, [this](std::size_t i, std::string_view relative) {
                return i < cache_->files.size() && at_own_path_[i] && cache_->files[i].relative == relative;
            }};
}

std::vector<std::string_view> ReplacedFiles::linked_paths() const {
    std::vector<std::string_view> paths;
    for (std::size_t i = 0; i < linked_.size(); ++i) {
        if (linked_[i]) paths.push_back(cache_->files[i].relative);
    }
    return paths;
}

bool ReplacedFiles::fits(const CachedFile& file, const FileDigest& digest, std::uint64_t size, std::uint32_t mode) {
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type:
    // 0100644 and 0644 agree, 0644 and 0755 do not.
    return file.digest == digest && file.stat.size == size && (file.stat.mode & 07777) == (mode & 07777);
}

std::optional<std::size_t> ReplacedFiles::at_path(std::string_view relative) const {
    const auto& files = cache_->files;
    // The search must use the order the cache is sorted in; a plain text comparison could miss a
    // file that is there.
    const auto found = std::lower_bound(files.begin(), files.end(), relative,
                                        [](const CachedFile& f, auto r) { return scanned_path_less(f.relative, r); });
    if (found == files.end() || found->relative != relative) return std::nullopt;
    return static_cast<std::size_t>(found - files.begin());
}

bool ReplacedFiles::try_link(platform::DurableChanges& changes, std::size_t i, const fs::path& to) {
    // The exchange lets one caller through even when several threads want the same file. The claim
    // is not given back on a later failure, so a file that could not be linked is not tried again.
    if (taken_[i].exchange(true)) return false;
    const CachedFile& file = cache_->files[i];
    const fs::path from = target_ / file.relative;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    const FileStat now = detail::file_stat_of(st);
    // Another device, too many links, a file system without links: the
    // copy is as good.
    if (!cache_->trusts(file.stat, now) || !changes.link(from, to)) return false;
    linked_[i] = true;
    return true;
}

}  // namespace tavrins::versioning::detail
