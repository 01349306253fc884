#include "tavrins/versioning/file_tree.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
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

#include "digest_index.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_copy.hpp"
#include "tree_io.hpp"
#include "tree_scan.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;
using namespace detail;  // the shared tree reads and copies

namespace {

constexpr std::size_t kChunk = 8192;
constexpr mode_t kSnapshotFileMode = 0444;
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

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string hex_of(const unsigned char* bytes, std::size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", bytes[i]);
    return out;
}

// The snapshot's files and sizes must be the source's, in the same order:
// by its digest manifest when it has one, else by walking it.
std::expected<void, VersioningError> confirm_snapshot_matches(const VersioningStore& store, const fs::path& snapshot,
                                                              const DigestedTree& tree) {
    const std::string digest(std::string_view(tree.ref).substr(kFileTreeRefPrefix.size()));
    if (auto recorded = read_tree_digests(store, tree.ref)) {
        if (recorded->size() != tree.files.size()) return std::unexpected(VersioningError::hash(digest));
        for (std::size_t i = 0; i < recorded->size(); ++i) {
            const DigestedFile& a = (*recorded)[i];
            const DigestedFile& b = tree.files[i];
            if (a.relative != b.relative || a.size != b.size || a.digest != b.digest) {
                return std::unexpected(VersioningError::hash(digest));
            }
        }
        return {};
    }
    std::vector<fs::path> files;
    if (auto listed = list_tree_files(snapshot, snapshot, files); !listed) return listed;
    sort_tree_paths(files);
    if (files.size() != tree.files.size()) return std::unexpected(VersioningError::hash(digest));
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        const auto size = fs::file_size(snapshot / files[i], ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        if (files[i] != tree.files[i].relative || size != tree.files[i].size) {
            return std::unexpected(VersioningError::hash(digest));
        }
    }
    return {};
}

void feed(EVP_MD_CTX* ctx, const void* data, std::size_t size) { EVP_DigestUpdate(ctx, data, size); }

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

std::expected<DigestContext, VersioningError> start_digest(const EVP_MD* md) {
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
    return ctx;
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
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) {
                                            return std::string_view(x.native()) < std::string_view(y.native());
                                        });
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

    // OpenSSL's SHA-1 gives the same digests as a collision-detecting SHA-1
    // but cannot detect a collision attack; take_snapshot makes up for that
    // where it matters, before a stored snapshot is trusted by its name.
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
    TreeFingerprint fingerprint;
    fingerprint.files.reserve(paths.size());
    std::array<char, kChunk> buffer{};
    constexpr unsigned char kPathEnd = 0x00;
    constexpr unsigned char kFileEnd = 0xFF;
    for (fs::path& relative : paths) {
        const std::string text = tree_path_hash_text(relative);
        EVP_DigestUpdate(ctx.get(), text.data(), text.size());
        EVP_DigestUpdate(ctx.get(), &kPathEnd, 1);
        auto fd = open_for_reading(root / relative);
        if (!fd) return std::unexpected(fd.error());
        std::uint64_t size = 0;
        for (;;) {
            auto n = read_up_to(fd->get(), buffer.data(), buffer.size());
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            EVP_DigestUpdate(ctx.get(), buffer.data(), *n);
            size += *n;
        }
        EVP_DigestUpdate(ctx.get(), &kFileEnd, 1);
        fingerprint.files.push_back({std::move(relative), size});
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &digest_size);
    fingerprint.ref = std::string(kFileTreeRefPrefix) + hex_of(digest.data(), digest_size);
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
    auto scanned = scan_tree(root);
    if (!scanned) return std::unexpected(scanned.error());
    SourceScan scan{std::move(*scanned), read_tree_stat_cache(store), {}};
    if (scan.cache && scan.cache->root != root) scan.cache.reset();
    scan.trusted.assign(scan.scanned.files.size(), nullptr);
    if (!scan.cache) return scan;
    // Both lists are in path order: one merge pairs them.
    auto cached = scan.cache->files.begin();
    const auto end = scan.cache->files.end();
    for (std::size_t i = 0; i < scan.scanned.files.size(); ++i) {
        const ScannedFile& file = scan.scanned.files[i];
        while (cached != end && scanned_path_less(cached->relative.native(), file.relative)) ++cached;
        if (cached == end) break;
        if (cached->relative.native() == file.relative && scan.cache->trusts(cached->stat, file.stat)) {
            scan.trusted[i] = &*cached;
        }
    }
    return scan;
}

DigestedTree tree_of(const SourceScan& scan) {
    DigestedTree tree;
    tree.folders.reserve(scan.scanned.folders.size());
    for (const std::string& folder : scan.scanned.folders) tree.folders.emplace_back(folder);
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

// Reads the tree once, in path order: the SHA-1 of the reference over every
// byte, and each file's digest from the same bytes unless the cache vouches
// for the file as it was opened. The cache is rewritten after the read.
std::expected<DigestedTree, VersioningError> hash_source(const VersioningStore& store, const fs::path& root,
                                                         const SourceScan& scan) {
    const auto& files = scan.scanned.files;
    auto sha1 = start_digest(EVP_sha1());
    if (!sha1) return std::unexpected(sha1.error());
    DigestedTree tree = tree_of(scan);
    TreeStatCache next{root, {}, {}, 0};
    next.files.reserve(files.size());
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const ScannedFile& file : files) paths.push_back(root / file.relative);

    // A file the cache vouches for keeps its digest; its bytes still go
    // through the tree's SHA-1, which needs every one of them.
    const auto vouched = [&](std::size_t i, const FileStat& opened) -> const CachedFile* {
        const CachedFile* known = scan.trusted[i];
        return known != nullptr && scan.cache->trusts(known->stat, opened) ? known : nullptr;
    };
    constexpr unsigned char kPathEnd = 0x00;
    constexpr unsigned char kFileEnd = 0xFF;
    const OrderedReadCallbacks callbacks{
        .wants_digest = [&](std::size_t i, const FileStat& opened) { return vouched(i, opened) == nullptr; },
        .begin_file =
            [&](std::size_t i) {
                const std::string text = tree_path_hash_text(fs::path(files[i].relative));
                feed(sha1->get(), text.data(), text.size());
                feed(sha1->get(), &kPathEnd, 1);
            },
        .bytes = [&](std::string_view bytes) { feed(sha1->get(), bytes.data(), bytes.size()); },
        .end_file =
            [&](std::size_t i, const FileRead& read) {
                feed(sha1->get(), &kFileEnd, 1);
                const FileDigest digest = read.digest ? *read.digest : vouched(i, read.opened)->digest;
                tree.files.push_back({files[i].relative, read.size, read.opened.mode & 07777, digest});
                // Only what was read whole, unchanged in size, may vouch for it later.
                if (read.size == read.opened.size) next.files.push_back({files[i].relative, read.opened, digest});
            },
    };
    if (auto read = read_in_order(paths, callbacks); !read) return std::unexpected(read.error());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_DigestFinal_ex(sha1->get(), digest.data(), &digest_size);
    tree.ref = std::string(kFileTreeRefPrefix) + hex_of(digest.data(), digest_size);
    next.ref = tree.ref;
    if (next.files.size() == tree.files.size()) write_tree_stat_cache(store, next);
    return tree;
}

constexpr std::string_view kBuildPrefix = ".snapshot-build-";

// How a file got into a snapshot build before the read was done.
struct Placement {
    enum class Kind : unsigned char { None, Linked, Copied };
    Kind kind = Kind::None;
    FileDigest digest{};  // the digest a link was made for
};

// A snapshot being built: a temporary sibling of the snapshots, named with
// the building process, that is renamed into place once whole and removed
// on every other way out. Files are placed read-only, as links into the
// snapshot being replaced where their digests match, else as copies.
class SnapshotBuild {
public:
    static std::expected<SnapshotBuild, VersioningError> start(const VersioningStore& store,
                                                               const std::optional<std::string>& share_from) {
        auto suffix = platform::random_hex(8);
        if (!suffix) return std::unexpected(VersioningError::io(suffix.error().code));
        const VersioningLayout layout = layout_of(store);
        SnapshotBuild build(layout.file_trees / fmt::format("{}{}-{}", kBuildPrefix, ::getpid(), *suffix));
        std::error_code ec;
        fs::create_directories(build.partial_, ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        if (share_from && validate_file_tree_ref(*share_from)) {
            if (auto recorded = read_tree_digests(store, *share_from)) {
                build.shared_root_ = layout.file_trees / *share_from;
                for (DigestedFile& file : *recorded) {
                    build.shareable_.emplace(digest_key(file.digest), std::move(file.relative));
                }
            }
        }
        return build;
    }

    SnapshotBuild(SnapshotBuild&& other) noexcept
        : partial_(std::exchange(other.partial_, {})),
          shared_root_(std::move(other.shared_root_)),
          shareable_(std::move(other.shareable_)) {}
    SnapshotBuild& operator=(SnapshotBuild&&) = delete;
    ~SnapshotBuild() {
        if (partial_.empty()) return;
        std::error_code ec;
        fs::remove_all(partial_, ec);
    }

    std::expected<void, VersioningError> make_folders(const std::vector<fs::path>& folders) const {
        for (const fs::path& folder : folders) {
            if (::mkdir((partial_ / folder).c_str(), 0755) != 0 && errno != EEXIST) {
                return std::unexpected(VersioningError::io_from_errno());
            }
        }
        return {};
    }

    // Links `relative` to the shared snapshot's file with `digest`; false
    // when there is none or the file system refused the link (another
    // device, too many links), and a copy has to do.
    [[nodiscard]] bool can_share() const { return !shareable_.empty(); }

    bool link_shared(const fs::path& relative, const FileDigest& digest) const {
        const auto found = shareable_.find(digest_key(digest));
        if (found == shareable_.end()) return false;
        return ::link((shared_root_ / found->second).c_str(), (partial_ / relative).c_str()) == 0;
    }

    // Copies `relative` from the source, read-only.
    [[nodiscard]] CopyJob copy_of(const fs::path& source, const fs::path& relative) const {
        return {source / relative, partial_ / relative, kSnapshotFileMode};
    }

    // Places every file `placed` does not hold the right one for (a link
    // made for a digest the read did not give is replaced), writes the
    // digest manifest and renames the build into place.
    std::expected<fs::path, VersioningError> finish(const VersioningStore& store, const fs::path& source,
                                                    const DigestedTree& tree, const std::vector<Placement>& placed) {
        std::vector<CopyJob> copies;
        std::vector<const DigestedFile*> stored_anew;  // for the store-wide index
        std::optional<DigestIndex> index;              // read when first needed
        for (std::size_t i = 0; i < tree.files.size(); ++i) {
            const DigestedFile& file = tree.files[i];
            const Placement placement = i < placed.size() ? placed[i] : Placement{};
            if (placement.kind == Placement::Kind::Copied) {
                stored_anew.push_back(&file);
                continue;
            }
            if (placement.kind == Placement::Kind::Linked) {
                if (placement.digest == file.digest) continue;
                if (::unlink((partial_ / file.relative).c_str()) != 0) {
                    return std::unexpected(VersioningError::io_from_errno());
                }
            }
            if (link_shared(file.relative, file.digest)) continue;
            // Any other stored snapshot may hold the same bytes.
            if (!index) index = DigestIndex::read(store);
            if (auto stored = index->find(file.digest, file.size);
                stored && ::link(stored->c_str(), (partial_ / file.relative).c_str()) == 0) {
                continue;
            }
            copies.push_back(copy_of(source, file.relative));
            stored_anew.push_back(&file);
        }
        if (auto copied = run_on_pool(copies.size(), [&](std::size_t i) { return copy_with_mode(copies[i]); });
            !copied) {
            return std::unexpected(copied.error());
        }
        if (auto written = write_tree_digests(store, tree.ref, tree.files); !written) {
            return std::unexpected(written.error());
        }
        const fs::path snapshot = layout_of(store).file_trees / tree.ref;
        if (::rename(partial_.c_str(), snapshot.c_str()) == 0) {
            partial_.clear();
            append_to_digest_index(store, tree.ref, stored_anew);
            return snapshot;
        }
        const int rename_errno = errno;
        // Another writer of the same tree finished first: its snapshot is as good.
        struct stat st {};
        if ((rename_errno == ENOTEMPTY || rename_errno == EEXIST) && ::stat(snapshot.c_str(), &st) == 0) {
            if (auto same = confirm_snapshot_matches(store, snapshot, tree); !same) {
                return std::unexpected(same.error());
            }
            return snapshot;
        }
        return std::unexpected(VersioningError::io(std::error_code(rename_errno, std::generic_category())));
    }

private:
    explicit SnapshotBuild(fs::path partial) : partial_(std::move(partial)) {}

    fs::path partial_;
    fs::path shared_root_;
    std::unordered_map<std::string, fs::path> shareable_;  // digest to a file of the shared snapshot
};

// The existing snapshot of `tree`, once it agrees with the source; nothing
// when there is none yet.
std::expected<std::optional<fs::path>, VersioningError> existing_snapshot(const VersioningStore& store,
                                                                          const DigestedTree& tree) {
    if (auto valid = validate_file_tree_ref(tree.ref); !valid) return std::unexpected(valid.error());
    const fs::path snapshot = layout_of(store).file_trees / tree.ref;
    struct stat st {};
    if (::stat(snapshot.c_str(), &st) != 0) return std::nullopt;
    if (auto same = confirm_snapshot_matches(store, snapshot, tree); !same) return std::unexpected(same.error());
    return snapshot;
}

}  // namespace

std::expected<DigestedTree, VersioningError> fingerprint_source_tree(const VersioningStore& store,
                                                                     const fs::path& root) {
    auto scan = scan_source(store, root);
    if (!scan) return std::unexpected(scan.error());
    if (scan->all_trusted()) return tree_from_cache(*scan);
    return hash_source(store, root, *scan);
}

std::expected<fs::path, VersioningError> take_snapshot(const VersioningStore& store, const fs::path& source,
                                                       const DigestedTree& tree,
                                                       const std::optional<std::string>& share_from) {
    auto existing = existing_snapshot(store, tree);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::move(**existing);
    auto build = SnapshotBuild::start(store, share_from);
    if (!build) return std::unexpected(build.error());
    if (auto made = build->make_folders(tree.folders); !made) return std::unexpected(made.error());
    return build->finish(store, source, tree, {});
}

std::expected<SnapshotOfSource, VersioningError> snapshot_source_tree(const VersioningStore& store,
                                                                      const fs::path& root,
                                                                      const std::optional<std::string>& share_from) {
    auto scan = scan_source(store, root);
    if (!scan) return std::unexpected(scan.error());
    if (scan->all_trusted()) {
        DigestedTree tree = tree_from_cache(*scan);
        auto snapshot = take_snapshot(store, root, tree, share_from);
        if (!snapshot) return std::unexpected(snapshot.error());
        return SnapshotOfSource{std::move(tree), std::move(*snapshot)};
    }

    // While the tree is read, the new snapshot's folders are made and the
    // files the cache vouches for are linked by the digests it recorded;
    // the read then confirms or replaces each link. With nothing to share
    // from, every file is copied meanwhile: a copy needs no digest.
    auto build = SnapshotBuild::start(store, share_from);
    if (!build) return std::unexpected(build.error());
    std::vector<Placement> placed(scan->scanned.files.size());
    std::expected<void, VersioningError> prepared;
    DigestedTree folders_only = tree_of(*scan);
    std::expected<DigestedTree, VersioningError> hashed;
    {
        const std::jthread preparing([&] {
            prepared = build->make_folders(folders_only.folders);
            if (!prepared) return;
            const auto& files = scan->scanned.files;
            if (!build->can_share()) {
                std::vector<CopyJob> copies;
                copies.reserve(files.size());
                for (const ScannedFile& file : files) copies.push_back(build->copy_of(root, fs::path(file.relative)));
                prepared = run_on_pool(copies.size(), [&](std::size_t i) { return copy_with_mode(copies[i]); });
                if (prepared) std::fill(placed.begin(), placed.end(), Placement{Placement::Kind::Copied, {}});
                return;
            }
            for (std::size_t i = 0; i < placed.size(); ++i) {
                const CachedFile* known = scan->trusted[i];
                if (known != nullptr && build->link_shared(fs::path(files[i].relative), known->digest)) {
                    placed[i] = {Placement::Kind::Linked, known->digest};
                }
            }
        });
        hashed = hash_source(store, root, *scan);
    }
    if (!hashed) return std::unexpected(hashed.error());
    if (!prepared) return std::unexpected(prepared.error());
    auto existing = existing_snapshot(store, *hashed);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return SnapshotOfSource{std::move(*hashed), std::move(**existing)};
    auto snapshot = build->finish(store, root, *hashed, placed);
    if (!snapshot) return std::unexpected(snapshot.error());
    return SnapshotOfSource{std::move(*hashed), std::move(*snapshot)};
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
        std::error_code removing;
        fs::remove_all(it->path(), removing);
    }
}
std::expected<void, VersioningError> validate_file_tree_ref(std::string_view ref) {
    const bool ok = !ref.empty() && ref != "." && ref != ".." && ref.find('/') == std::string_view::npos &&
                    ref.find('\\') == std::string_view::npos;
    if (ok) return {};
    return std::unexpected(VersioningError::invalid_layout(fmt::format("invalid file tree ref: {}", ref)));
}

std::expected<std::string, VersioningError> tree_entry_path_text(const fs::path& relative) {
    if (!platform::is_valid_utf8(relative.native())) {
        return std::unexpected(VersioningError::invalid_layout("workspace path is not utf-8"));
    }
    std::string text = relative.native();
    std::replace(text.begin(), text.end(), '\\', '/');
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
        auto na = read_up_to(fa->get(), ba.data(), ba.size());
        if (!na) return std::unexpected(na.error());
        auto nb = read_up_to(fb->get(), bb.data(), bb.size());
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
    std::string head(kExcerptBytes, '\0');
    auto n = read_up_to(fd->get(), head.data(), head.size());
    if (!n) return std::unexpected(n.error());
    head.resize(*n);
    probe.bytes += head;
    return {};
}

std::string lossy_excerpt(std::string_view bytes) { return platform::lossy_utf8(bytes.substr(0, kExcerptBytes)); }

}  // namespace tavrins::versioning
