/*
 * Stores one tree's file stats and digests, with saved hash states, as a single binary record in
 * the store's versioning folder, and loads it back. Reader and writer share one layout: magic,
 * root, reference, counted file entries, counted resume states, then a CRC-32 of all that. Loading
 * is all or nothing, so a record that fails a check gives no cache instead of a partial one.
 * Writing reports no failure to its caller. A variant of the write first waits for the clock to
 * pass the newest file time in the cache.
 */
#include "tavrins/versioning/tree_stat_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "byte_record.hpp"
#include "tavrins/platform/crc32.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

using byte_record::put;
using byte_record::put_text;
using byte_record::take;
using byte_record::take_text;

namespace {

// The cache ends with the CRC-32 of everything before it: a damaged cache
// must never vouch for a file with a wrong digest.
constexpr std::string_view kMagic = "tavrins-tree-stat-cache-3\n";

// Bounds the count read from the record, 67,108,864 entries at most, before it is used to reserve
// memory.
constexpr std::size_t kMaxEntries = std::size_t{1} << 26;

fs::path cache_path(const VersioningStore& store) {
    return layout_of(store).versioning_root / store::kTreeStatCacheFileName;
}

}  // namespace

std::optional<TreeStatCache> read_tree_stat_cache(const VersioningStore& store) {
    auto file = detail::read_own_file(cache_path(store));
    if (!file) return std::nullopt;
    std::string_view view(file->bytes);
    std::uint32_t sum = 0;
    // Without this check the subtraction below would wrap around for a record under four bytes,
    // and substr would throw.
    if (view.size() < 4) return std::nullopt;
    std::string_view tail = view.substr(view.size() - 4);
    if (!take(tail, sum)) return std::nullopt;
    view.remove_suffix(4);
    if (sum != platform::crc32(view) || !view.starts_with(kMagic)) return std::nullopt;
    view.remove_prefix(kMagic.size());
    TreeStatCache cache;
    // The write time is not a field of the record; it is the modification time of the cache file
    // itself.
    cache.written_ns = file->modified_ns;
    std::string root;
    std::uint64_t count = 0;
    if (!take_text(view, root) || !take_text(view, cache.ref) || !take(view, count) || count > kMaxEntries) {
        return std::nullopt;
    }
    cache.root = root;
    cache.files.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        CachedFile file;
        FileStat& s = file.stat;
        // The fields must be taken in the order write_tree_stat_cache puts them. The digest has no
        // length prefix, so the remaining size is checked before the raw copy.
        if (!take_text(view, file.relative) || !take(view, s.device) || !take(view, s.inode) || !take(view, s.size) ||
            !take(view, s.mode) || !take(view, s.modified_ns) || !take(view, s.changed_ns) ||
            view.size() < file.digest.size()) {
            return std::nullopt;
        }
        std::memcpy(file.digest.data(), view.data(), file.digest.size());
        view.remove_prefix(file.digest.size());
        cache.files.push_back(std::move(file));
    }
    std::uint64_t resumes = 0;
    // At most one resume state per file, checked before the reserve below.
    if (!take(view, resumes) || resumes > count) return std::nullopt;
    cache.resumes.reserve(resumes);
    for (std::uint64_t i = 0; i < resumes; ++i) {
        HashResume resume;
        if (!take(view, resume.file) || resume.file >= count || view.size() < resume.state.size()) return std::nullopt;
        // Resume states must name files in strictly rising order: after one for file 3, another
        // for 3 or one for 2 rejects the whole cache.
        if (!cache.resumes.empty() && resume.file <= cache.resumes.back().file) return std::nullopt;
        std::memcpy(resume.state.data(), view.data(), resume.state.size());
        view.remove_prefix(resume.state.size());
        cache.resumes.push_back(resume);
    }
    // Bytes left over mean the counts and the content disagree.
    if (!view.empty()) return std::nullopt;
    return cache;
}

void write_tree_stat_cache(const VersioningStore& store, const TreeStatCache& cache) {
    std::string out(kMagic);
    put_text(out, cache.root.native());
    put_text(out, cache.ref);
    put<std::uint64_t>(out, cache.files.size());
    for (const CachedFile& file : cache.files) {
        const FileStat& s = file.stat;
        put_text(out, file.relative);
        put(out, s.device);
        put(out, s.inode);
        put(out, s.size);
        put(out, s.mode);
        put(out, s.modified_ns);
        put(out, s.changed_ns);
        out.append(reinterpret_cast<const char*>(file.digest.data()), file.digest.size());
    }
    put<std::uint64_t>(out, cache.resumes.size());
    for (const HashResume& resume : cache.resumes) {
        put(out, resume.file);
        out.append(reinterpret_cast<const char*>(resume.state.data()), resume.state.size());
    }
    // The sum is computed before put appends it, so it covers the magic and every field but not
    // itself.
    put<std::uint32_t>(out, platform::crc32(out));
    const fs::path path = cache_path(store);
    auto name = platform::random_name(path.filename().native() + std::string(store::kTemporaryInfix));
    if (!name) return;
    const fs::path temporary = path.parent_path() / *name;
    // A hint: a lost one only costs a read, so it is never flushed.
    (void)platform::replace_file_unflushed(path, temporary, out);
}

void write_own_tree_stat_cache(const VersioningStore& store, const TreeStatCache& cache) {
    std::int64_t newest = 0;
    for (const CachedFile& file : cache.files) newest = std::max({newest, file.stat.modified_ns, file.stat.changed_ns});
    // File times come from the kernel's coarse clock; a few ticks at most.
    for (int tries = 0; tries < 50; ++tries) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Strictly later, so that a file stamped in the current tick still makes it wait. A file
        // time far in the future uses up all 50 tries, about 50 ms or somewhat more, and the cache
        // is then written anyway.
        if (static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec > newest) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    write_tree_stat_cache(store, cache);
}

}  // namespace tavrins::versioning
