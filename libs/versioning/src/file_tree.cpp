#include "tavrins/versioning/file_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "changing_files.hpp"
#include "digest.hpp"
#include "digest_index.hpp"
#include "durable_writes.hpp"
#include "snapshot_build.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_copy.hpp"
#include "tree_hash_stream.hpp"
#include "tree_io.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the shared tree reads and copies

namespace {

constexpr std::size_t kChunk = 8192;
// `path` below `base` by components, or nothing when `base` is no prefix.
std::optional<fs::path> relative_below(const fs::path& base, const fs::path& path) {
    auto p = path.begin();
    for (const fs::path& component : base) {
        if (component.empty()) continue;
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != component) return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty()) rest /= *p;
    }
    return rest;
}

}  // namespace

std::expected<void, VersioningError> list_tree_files(const fs::path& base, const fs::path& folder,
                                                     std::vector<fs::path>& out) {
    return for_each_entry(folder, [&](const fs::path& path, EntryKind kind) -> std::expected<void, VersioningError> {
        if (kind == EntryKind::Folder) return list_tree_files(base, path, out);
        auto relative = relative_below(base, path);
        if (!relative) return std::unexpected(VersioningError::invalid_layout("prefix not found"));
        out.push_back(std::move(*relative));
        return {};
    });
}

bool tree_path_less(const fs::path& a, const fs::path& b) {
    // std::string_view compares chars as unsigned bytes.
    if (a.is_absolute() || b.is_absolute()) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const fs::path& x, const fs::path& y) {
                                                return std::string_view(x.native()) < std::string_view(y.native());
                                            });
    }
    // A relative path's components are the runs between its separators,
    // compared in place: sorting a whole tree builds no component paths.
    std::string_view x = a.native();
    std::string_view y = b.native();
    const auto next = [](std::string_view& rest) {
        while (rest.starts_with('/')) rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view component = rest.substr(0, end);
        rest.remove_prefix(end);
        return component;
    };
    for (;;) {
        const std::string_view cx = next(x);
        const std::string_view cy = next(y);
        if (cx.empty() || cy.empty()) return cx.empty() && !cy.empty();
        if (cx != cy) return cx < cy;
    }
}

std::string_view tree_ref_of_snapshot(std::string_view name) {
    constexpr std::size_t kRefSize = kFileTreeRefPrefix.size() + 40;
    if (name.size() < kRefSize + 2 || !name.starts_with(kFileTreeRefPrefix) || name[kRefSize] != '-') return name;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto is_lower_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
    const std::string_view digest = name.substr(kFileTreeRefPrefix.size(), 40);
    const std::string_view number = name.substr(kRefSize + 1);
    // Later trees are numbered from 2, written without leading zeros.
    const bool numbered =
        std::all_of(number.begin(), number.end(), is_digit) && !number.starts_with('0') && number != "1";
    if (!numbered || !std::all_of(digest.begin(), digest.end(), is_lower_hex)) return name;
    return name.substr(0, kRefSize);
}

void sort_tree_paths(std::vector<fs::path>& paths) { std::stable_sort(paths.begin(), paths.end(), tree_path_less); }

std::string tree_path_hash_text(const fs::path& relative) {
    std::string out;
    for (const fs::path& component : relative) {
        if (component.empty()) continue;
        if (!out.empty()) out.push_back('\\');
        out += platform::lossy_utf8(component.native());
    }
    return out;
}

std::expected<TreeFingerprint, VersioningError> fingerprint_tree(const fs::path& root) {
    std::vector<fs::path> paths;
    if (auto listed = list_tree_files(root, root, paths); !listed) return std::unexpected(listed.error());
    sort_tree_paths(paths);

    auto hasher = TreeRefHasher::start();
    if (!hasher) return std::unexpected(hasher.error());
    TreeFingerprint fingerprint;
    fingerprint.files.reserve(paths.size());
    std::array<char, kChunk> buffer{};
    for (fs::path& relative : paths) {
        hasher->begin_file(relative);
        auto fd = open_for_reading(root / relative);
        if (!fd) return std::unexpected(fd.error());
        std::uint64_t size = 0;
        for (;;) {
            auto n = read_up_to(fd->get(), buffer.data(), buffer.size(), root / relative);
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            hasher->bytes({buffer.data(), *n});
            size += *n;
        }
        hasher->end_file();
        fingerprint.files.push_back({std::move(relative), size});
    }
    fingerprint.ref = hasher->finish();
    return fingerprint;
}

std::expected<std::string, VersioningError> file_tree_ref(const fs::path& root) {
    auto fingerprint = fingerprint_tree(root);
    if (!fingerprint) return std::unexpected(fingerprint.error());
    return std::move(fingerprint->ref);
}

namespace {

// What the walk and the stat cache tell before a byte is read.
struct SourceScan {
    ScannedTree scanned;
    std::optional<TreeStatCache> cache;
    // Per scanned file, the cache's entry when it vouches for what the walk saw.
    std::vector<const CachedFile*> trusted;

    [[nodiscard]] bool all_trusted() const {
        return cache && cache->files.size() == scanned.files.size() &&
               std::all_of(trusted.begin(), trusted.end(), [](const CachedFile* f) { return f != nullptr; });
    }
};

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

// Where the files a read takes digests of are copied as they are read.
struct CopyWhileReading {
    std::function<std::expected<void, VersioningError>(std::size_t, const FileStat&)> open;
    std::function<std::expected<void, VersioningError>(std::size_t, std::string_view)> write;
    std::function<std::expected<void, VersioningError>(std::size_t)> close;
};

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

// What a read of the source gave: the tree, and the stat cache to write
// for it (none when a file changed size while it was read).
struct HashedSource {
    DigestedTree tree;
    std::optional<TreeStatCache> next_cache;
    // The first file written to while it was read (or replaced since the
    // walk): the tree may hold a mixture of its two versions.
    std::optional<std::size_t> changed;
};

// Reads the tree once, in path order, from the resume point on: the SHA-1
// of the reference over every byte, and each file's digest from the same
// bytes unless the cache vouches for the file as it was opened. The next
// cache has resumes along the stream.
std::expected<HashedSource, VersioningError> hash_source(const fs::path& root, const SourceScan& scan,
                                                         const CopyWhileReading* copies = nullptr) {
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
    std::optional<std::size_t> changed;
    std::vector<std::size_t> settling;
    std::int64_t newest = 0;
    for (std::size_t i = first; i < files.size() && !changed; ++i) {
        if (reads[i].changed || reads[i].opened.inode != files[i].stat.inode) changed = i;
        if (!changed && still_settling(reads[i].opened, started)) {
            settling.push_back(i);
            newest = std::max({newest, reads[i].opened.modified_ns, reads[i].opened.changed_ns});
        }
    }
    if (!changed && !settling.empty()) {
        wait_until_settled(newest);
        for (const std::size_t i : settling) {
            if (rewritten_in_place(root / files[i].relative, reads[i].opened)) {
                changed = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileRead& read = reads[i];
        const FileDigest digest = read.digest ? *read.digest : scan.trusted[i]->digest;
        DigestedFile& file = tree.files[i];
        file.size = read.size;
        file.mode = read.opened.mode & 07777;
        file.digest = digest;
        next.files[i].stat = read.opened;
        next.files[i].digest = digest;
        whole = whole && read.size == read.opened.size;
    }
    if (!whole || changed) return HashedSource{std::move(tree), std::nullopt, changed};
    return HashedSource{std::move(tree), std::move(next), std::nullopt};
}

// The existing snapshot of `tree`, once it agrees with the source; nothing
// when there is none yet.
std::expected<std::optional<fs::path>, VersioningError> existing_snapshot(const VersioningStore& store,
                                                                          const DigestedTree& tree) {
    auto named = find_snapshot_name(store, tree);
    if (!named) return std::unexpected(named.error());
    if (!named->stored) return std::nullopt;
    // A manifest from before folders were recorded gains the folders the
    // snapshot was just seen to hold, with this tree's modes for them, so
    // that restoring it gives back exactly those; without it, a restore also
    // keeps the replaced tree's empty ones.
    if (named->holds == SnapshotHolds::YesFilesOnly) {
        if (const auto files = read_tree_digests(store, named->name)) {
            platform::DurableChanges changes;
            if (write_tree_digests(store, changes, named->name, *files, tree.folders, tree.folder_modes)) {
                (void)changes.flush();
            }
        }
    }
    return layout_of(store).file_trees / named->name;
}

}  // namespace

std::expected<DigestedTree, VersioningError> fingerprint_source_tree(const VersioningStore& store,
                                                                     const fs::path& root) {
    auto tree = read_while_changing(
        root, [&](std::optional<std::string>& changed) -> std::expected<DigestedTree, VersioningError> {
            auto scan = scan_source(store, root);
            if (!scan) return std::unexpected(scan.error());
            after_listing_seam(root);
            if (scan->all_trusted()) return tree_from_cache(*scan);
            auto hashed = hash_source(root, *scan);
            if (!hashed) return std::unexpected(hashed.error());
            if (hashed->changed) {
                changed = scan->scanned.files[*hashed->changed].relative;
                return DigestedTree{};
            }
            if (hashed->next_cache) write_tree_stat_cache(store, *hashed->next_cache);
            return std::move(hashed->tree);
        });
    if (!tree) return std::unexpected(tree.error());
    // The cache's name is only a start: a name says which tree only once its
    // snapshot is seen to hold it.
    auto named = find_snapshot_name(store, *tree);
    if (!named) return std::unexpected(named.error());
    tree->ref = std::move(named->name);
    return tree;
}

namespace {

// take_snapshot, naming in `changed` (when given) a file written to after
// its digest was taken.
std::expected<fs::path, VersioningError> take_snapshot_noting(const VersioningStore& store, const fs::path& source,
                                                              const DigestedTree& tree,
                                                              const std::optional<std::string>& share_from,
                                                              std::optional<std::string>* changed) {
    auto existing = existing_snapshot(store, tree);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::move(**existing);
    auto build = SnapshotBuild::start(store);
    if (!build) return std::unexpected(build.error());
    build->share_from(store, share_from);
    if (auto made = build->make_folders(tree.folders); !made) return std::unexpected(made.error());
    return build->finish(store, source, tree, {}, changed);
}

}  // namespace

std::expected<fs::path, VersioningError> take_snapshot(const VersioningStore& store, const fs::path& source,
                                                       const DigestedTree& tree,
                                                       const std::optional<std::string>& share_from) {
    return take_snapshot_noting(store, source, tree, share_from, nullptr);
}

namespace {

// One read of the source into a new snapshot; `changed` when a file was
// written to while it was read (or after, before it was copied), and
// nothing of this read was kept.
std::expected<SnapshotOfSource, VersioningError> snapshot_source_once(const VersioningStore& store,
                                                                      const fs::path& root,
                                                                      const std::optional<std::string>& share_from,
                                                                      std::optional<std::string>& changed) {
    auto scan = scan_source(store, root);
    if (!scan) return std::unexpected(scan.error());
    after_listing_seam(root);
    if (scan->all_trusted()) {
        DigestedTree tree = tree_from_cache(*scan);
        auto snapshot = take_snapshot_noting(store, root, tree, share_from, &changed);
        if (changed) return SnapshotOfSource{};
        if (!snapshot) return std::unexpected(snapshot.error());
        tree.ref = snapshot->filename().native();
        return SnapshotOfSource{std::move(tree), std::move(*snapshot)};
    }

    // While the tree is read, the new snapshot's folders are made and the
    // files the cache vouches for are linked by the digests it recorded;
    // the read then confirms or replaces each link. With nothing to share
    // from, every file is copied meanwhile: a copy needs no digest.
    auto build = SnapshotBuild::start(store);
    if (!build) return std::unexpected(build.error());
    const auto& files = scan->scanned.files;
    std::vector<Placement> placed(files.size());
    std::expected<void, VersioningError> prepared;
    DigestedTree folders_only = tree_of(*scan);
    std::expected<HashedSource, VersioningError> hashed;
    // The files the read takes a digest of (those the cache does not vouch
    // for) are written into the build from the bytes read; the rest are
    // linked meanwhile. Each path is created exclusively, so that of a link
    // and a copy made for one file only one is ever made.
    std::vector<platform::WritableFile> copy_fds(files.size());
    std::vector<unsigned char> copied(files.size(), 0);
    const CopyWhileReading copies{
        .open = [&](std::size_t i, const FileStat&) -> std::expected<void, VersioningError> {
            const fs::path relative(files[i].relative);
            if (auto made = build->make_parents(relative); !made) return made;
            auto made = build->changes().make_file(build->folder() / relative, kSnapshotFileMode);
            if (made) {
                copy_fds[i] = std::move(*made);
            } else if (made.error().code != std::errc::file_exists) {
                return std::unexpected(disk_error(made.error()));
            }
            return {};
        },
        .write = [&](std::size_t i, std::string_view bytes) -> std::expected<void, VersioningError> {
            if (!copy_fds[i]) return {};
            return with_store_error(copy_fds[i].write(bytes));
        },
        .close = [&](std::size_t i) -> std::expected<void, VersioningError> {
            if (!copy_fds[i]) return {};
            if (auto closed = with_store_error(copy_fds[i].close()); !closed) return closed;
            copied[i] = 1;
            return {};
        },
    };
    {
        const std::jthread preparing([&] {
            build->share_from(store, share_from);
            prepared = build->make_folders(folders_only.folders);
            if (!prepared) return;
            std::vector<SnapshotBuild::SharedLink> links(files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                const CachedFile* known = scan->trusted[i];
                links[i] = {files[i].relative, known != nullptr ? &known->digest : nullptr};
            }
            const std::vector<unsigned char> linked = build->link_shared(links);
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (linked[i]) placed[i] = {Placement::Kind::Linked, scan->trusted[i]->digest};
            }
        });
        hashed = hash_source(root, *scan, &copies);
    }
    for (std::size_t i = 0; i < copied.size(); ++i) {
        if (copied[i]) placed[i] = {Placement::Kind::Copied, {}};
    }
    if (!hashed) return std::unexpected(hashed.error());
    if (!prepared) return std::unexpected(prepared.error());
    // The build (with the copy of a file that may be torn) goes with it.
    if (hashed->changed) {
        changed = files[*hashed->changed].relative;
        return SnapshotOfSource{};
    }
    // The next stat cache is written while the snapshot is finished.
    const std::jthread caching([&] {
        if (hashed->next_cache) write_tree_stat_cache(store, *hashed->next_cache);
    });
    DigestedTree& tree = hashed->tree;
    auto existing = existing_snapshot(store, tree);
    if (!existing) return std::unexpected(existing.error());
    auto snapshot = *existing ? std::expected<fs::path, VersioningError>(std::move(**existing))
                              : build->finish(store, root, tree, placed, &changed);
    if (changed) return SnapshotOfSource{};
    if (!snapshot) return std::unexpected(snapshot.error());
    tree.ref = snapshot->filename().native();
    return SnapshotOfSource{std::move(tree), std::move(*snapshot)};
}

}  // namespace

std::expected<SnapshotOfSource, VersioningError> snapshot_source_tree(const VersioningStore& store,
                                                                      const fs::path& root,
                                                                      const std::optional<std::string>& share_from) {
    return read_while_changing(root, [&](std::optional<std::string>& changed) {
        return snapshot_source_once(store, root, share_from, changed);
    });
}

void sweep_snapshot_builds(const VersioningStore& store) {
    std::error_code ec;
    for (fs::directory_iterator it(layout_of(store).file_trees, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool stale = false;
        if (name.starts_with(kBuildPrefix)) {
            // A build whose process is gone, or one of this process's that
            // could not be removed; another live process's build stays.
            const std::string_view rest = std::string_view(name).substr(kBuildPrefix.size());
            pid_t pid = 0;
            const auto [end_of_pid, failed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
            stale = failed != std::errc{} || pid <= 0 || pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
        } else {
            // Left by earlier versions, which named builds after their tree.
            stale = name.starts_with('.') && name.find(".partial-") != std::string::npos;
        }
        if (!stale) continue;
        // Nothing waits for a dead build to go: what stays is swept again.
        platform::DurableChanges scratch(platform::Flushing::None);
        (void)scratch.remove_tree(it->path());
    }
}
std::expected<void, VersioningError> validate_file_tree_ref(std::string_view ref) {
    const bool ok = !ref.empty() && ref != "." && ref != ".." && ref.find('/') == std::string_view::npos &&
                    ref.find('\\') == std::string_view::npos;
    if (ok) return {};
    return std::unexpected(VersioningError::invalid_layout(fmt::format("invalid file tree ref: {}", ref)));
}

std::expected<std::string, VersioningError> tree_entry_path_text(const fs::path& relative) {
    // Shown as the reference hashes it: a name that is no UTF-8 still has a
    // text, where refusing it would refuse the whole diff. A "\" is a
    // character of a name here, and stays one, so that "a\b.txt" is not
    // shown as the file "b.txt" in a folder "a".
    std::string text = platform::lossy_utf8(relative.native());
    bool ok = !text.empty() && !text.starts_with('/');
    for (std::size_t begin = 0; ok && begin <= text.size();) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        ok = std::string_view(text).substr(begin, end - begin) != "..";
        begin = end + 1;
    }
    if (!ok) {
        return std::unexpected(
            VersioningError::invalid_layout(fmt::format("invalid workspace-relative path in file tree: {}", text)));
    }
    return text;
}

std::expected<bool, VersioningError> files_equal(const fs::path& a, const fs::path& b) {
    auto fa = open_for_reading(a);
    if (!fa) return std::unexpected(fa.error());
    auto fb = open_for_reading(b);
    if (!fb) return std::unexpected(fb.error());
    std::array<char, kChunk> ba{};
    std::array<char, kChunk> bb{};
    for (;;) {
        auto na = read_up_to(fa->get(), ba.data(), ba.size(), a);
        if (!na) return std::unexpected(na.error());
        auto nb = read_up_to(fb->get(), bb.data(), bb.size(), b);
        if (!nb) return std::unexpected(nb.error());
        if (*na == 0 && *nb == 0) return true;
        if (*na != *nb || !std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(*na), bb.begin())) {
            return false;
        }
    }
}

std::expected<void, VersioningError> read_file_head(const fs::path& path, SnapshotFileProbe& probe) {
    if (!probe.present || probe.len == 0 || !probe.bytes.empty()) return {};
    auto fd = open_for_reading(path);
    if (!fd) return std::unexpected(fd.error());
    // Read straight into the probe's own buffer, which is empty: the head is
    // neither cleared first nor copied after.
    std::expected<std::size_t, VersioningError> n;
    // At most the size asked for, whatever capacity the callback is given.
    probe.bytes.resize_and_overwrite(kExcerptBytes, [&](char* head, std::size_t) {
        n = read_up_to(fd->get(), head, kExcerptBytes, path);
        return n ? *n : 0;
    });
    if (!n) return std::unexpected(n.error());
    return {};
}

std::string lossy_excerpt(std::string bytes) {
    if (bytes.size() > kExcerptBytes) bytes.resize(kExcerptBytes);
    return platform::into_lossy_utf8(std::move(bytes));
}

}  // namespace tavrins::versioning
