#include "source_read.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "changing_files.hpp"
#include "tree_hash_stream.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace detail {

std::expected<SourceScan, VersioningError> scan_source(const VersioningStore& store, const fs::path& root) {
    // The cache is read while the folders are listed.
    std::optional<TreeStatCache> cache;
    std::expected<ScannedTree, VersioningError> scanned;
    {
        const std::jthread reading([&] { cache = read_tree_stat_cache(store); });
        scanned = scan_tree(root);
    }
    if (!scanned) return std::unexpected(scanned.error());
    // A file saved just now is read once it has settled, not read twice.
    std::int64_t newest = 0;
    for (const ScannedFile& file : scanned->files) {
        newest = std::max({newest, file.stat.modified_ns, file.stat.changed_ns});
    }
    wait_until_settled(newest);
    SourceScan scan{std::move(*scanned), std::move(cache), {}};
    if (scan.cache && scan.cache->root != root) scan.cache.reset();
    scan.trusted.assign(scan.scanned.files.size(), nullptr);
    if (!scan.cache) return scan;
    // Both lists are in path order: one merge pairs them.
    auto cached = scan.cache->files.begin();
    const auto end = scan.cache->files.end();
    for (std::size_t i = 0; i < scan.scanned.files.size(); ++i) {
        const ScannedFile& file = scan.scanned.files[i];
        while (cached != end && scanned_path_less(cached->relative, file.relative)) ++cached;
        if (cached == end) break;
        if (cached->relative == file.relative && scan.cache->trusts(cached->stat, file.stat)) {
            scan.trusted[i] = &*cached;
        }
    }
    return scan;
}

DigestedTree tree_of(const SourceScan& scan) {
    DigestedTree tree;
    tree.folders.reserve(scan.scanned.folders.size());
    tree.folder_modes.root = scan.scanned.root_mode;
    tree.folder_modes.below.reserve(scan.scanned.folders.size());
    for (const ScannedFolder& folder : scan.scanned.folders) {
        tree.folders.emplace_back(folder.relative);
        tree.folder_modes.below.push_back(folder.mode);
    }
    tree.files.reserve(scan.scanned.files.size());
    return tree;
}

DigestedTree tree_from_cache(const SourceScan& scan) {
    DigestedTree tree = tree_of(scan);
    tree.ref = scan.cache->ref;
    tree.from_cache = true;
    for (std::size_t i = 0; i < scan.scanned.files.size(); ++i) {
        const ScannedFile& file = scan.scanned.files[i];
        tree.files.push_back({file.relative, file.stat.size, file.stat.mode & 07777, scan.trusted[i]->digest});
    }
    return tree;
}

namespace {

// The last resume the cache keeps at or before the first file it does not
// vouch for at the same place in the tree: the stream up to there is the
// one the cache was written after. Nothing when the cache keeps none.
const HashResume* resume_point(const SourceScan& scan) {
    if (!scan.cache) return nullptr;
    const std::vector<CachedFile>& cached = scan.cache->files;
    std::size_t same = 0;
    while (same < scan.trusted.size() && same < cached.size() && scan.trusted[same] == &cached[same]) ++same;
    const HashResume* found = nullptr;
    for (const HashResume& resume : scan.cache->resumes) {
        if (resume.file > same) break;
        found = &resume;
    }
    return found;
}

}  // namespace

std::expected<HashedSource, VersioningError> hash_source(const fs::path& root, const SourceScan& scan,
                                                         const CopyWhileReading* copies) {
    const auto& files = scan.scanned.files;
    // The files before the resume are not read again: the cache vouches for
    // each of them, and the stream goes on from where it stood after them.
    const HashResume* resume = resume_point(scan);
    auto stream =
        resume != nullptr ? TreeHashStream::resume_or_start(scan.cache->resumes, resume) : TreeHashStream::start();
    if (!stream) return std::unexpected(stream.error());
    const std::size_t first = stream->first_file();
    std::vector<std::string_view> paths;
    paths.reserve(files.size());
    for (const ScannedFile& file : files) paths.emplace_back(file.relative);

    // The entries of the answer and of the next stat cache are made beside
    // the stream and filled in after it from the notes of how each read
    // ended: the thread that hashes the stream does nothing else per file,
    // and making a path per file after the read would add to the save
    // point's time what the read leaves room for.
    DigestedTree tree = tree_of(scan);
    TreeStatCache next{root, {}, {}, 0, {}};
    std::vector<FileRead> reads(files.size());
    for (std::size_t i = 0; i < first; ++i) {
        const ScannedFile& file = files[i];
        reads[i] = {file.stat, file.stat.size, scan.trusted[i]->digest};
    }
    // A file the cache vouches for after the resume keeps its digest; its
    // bytes still go through the tree's SHA-1, which has moved on since.
    const auto wants_digest = [&](std::size_t i, const FileStat& opened) {
        const CachedFile* known = scan.trusted[i];
        return known == nullptr || !scan.cache->trusts(known->stat, opened);
    };
    const OrderedReadCallbacks callbacks{
        .wants_digest = wants_digest,
        .end_file = [&](std::size_t i, const FileRead& read) { reads[i] = read; },
        .open_copy = copies == nullptr ? nullptr : copies->open,
        .write_copy = copies == nullptr ? nullptr : copies->write,
        .close_copy = copies == nullptr ? nullptr : copies->close,
        .after_read = after_read_seam(root, paths),
        .watch_writers = true,
    };
    const std::int64_t started = read_start_ns();
    {
        const std::jthread making([&] {
            next.files.reserve(files.size());
            for (const ScannedFile& file : files) {
                tree.files.push_back({file.relative, 0, 0, {}});
                next.files.push_back({file.relative, {}, {}});
            }
        });
        if (auto read = stream->read(root, paths, callbacks); !read) return std::unexpected(read.error());
    }
    tree.ref = stream->finish();
    next.ref = tree.ref;
    next.resumes = stream->take_resumes();
    // Only a tree whose every file was read whole, unchanged in size, may
    // vouch for its files later.
    bool whole = true;
    HashedSource hashed;
    const auto still_written = std::find_if(reads.begin() + static_cast<std::ptrdiff_t>(first), reads.end(),
                                            [](const FileRead& read) { return read.writers == Writers::Writing; });
    if (still_written != reads.end()) {
        hashed.changed = static_cast<std::size_t>(still_written - reads.begin());
        hashed.still_written = true;
    }
    // A file read under a lease, or held by a writer that left it alone, is
    // one version already; the times decide for the rest.
    std::vector<std::size_t> settling;
    std::int64_t newest = 0;
    for (std::size_t i = first; i < files.size() && !hashed.changed; ++i) {
        const FileRead& read = reads[i];
        if (read.vanished) continue;
        if (read.changed) hashed.changed = i;
        if (!hashed.changed && read.writers == Writers::Unknown && still_settling(read.opened, started)) {
            settling.push_back(i);
            newest = std::max({newest, read.opened.modified_ns, read.opened.changed_ns});
        }
    }
    if (!hashed.changed && !settling.empty()) {
        wait_until_settled(newest);
        for (const std::size_t i : settling) {
            if (rewritten_in_place(root / files[i].relative, reads[i].opened)) {
                hashed.changed = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileRead& read = reads[i];
        if (read.vanished) {
            hashed.left_out.push_back(i);
            continue;
        }
        const FileDigest digest = read.digest ? *read.digest : scan.trusted[i]->digest;
        DigestedFile& file = tree.files[i];
        file.size = read.size;
        file.mode = read.opened.mode & 07777;
        file.digest = digest;
        next.files[i].stat = read.opened;
        next.files[i].digest = digest;
        whole = whole && read.size == read.opened.size;
    }
    // Rare, so the entries made beside the read are kept and the few left
    // out taken away after.
    drop_left_out(tree.files, hashed.left_out);
    drop_left_out(next.files, hashed.left_out);
    hashed.tree = std::move(tree);
    if (whole && !hashed.changed) hashed.next_cache = std::move(next);
    return hashed;
}

}  // namespace detail

}  // namespace tavrins::versioning
