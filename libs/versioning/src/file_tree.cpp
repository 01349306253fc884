#include "tavrins/versioning/file_tree.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/text.hpp"
#include "tavrins/versioning/tree_stat_cache.hpp"
#include "tree_copy.hpp"
#include "tree_io.hpp"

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

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStat file_stat_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::uint32_t>(st.st_mode),
            nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

struct WalkedFile {
    fs::path relative;
    FileStat stat;
};

// Every file of the tree with what lstat says of it, and every folder.
std::expected<void, VersioningError> walk_with_stats(const fs::path& root, const fs::path& relative,
                                                     std::vector<WalkedFile>& files, std::vector<fs::path>& folders) {
    return for_each_entry(root / relative,
                          [&](const fs::path& path, EntryKind kind) -> std::expected<void, VersioningError> {
                              const fs::path entry = relative / path.filename();
                              if (kind == EntryKind::Folder) {
                                  folders.push_back(entry);
                                  return walk_with_stats(root, entry, files, folders);
                              }
                              struct stat st {};
                              if (::lstat(path.c_str(), &st) != 0)
                                  return std::unexpected(VersioningError::io_from_errno());
                              files.push_back({entry, file_stat_of(st)});
                              return {};
                          });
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

std::expected<DigestedTree, VersioningError> fingerprint_source_tree(const VersioningStore& store,
                                                                     const fs::path& root) {
    std::vector<WalkedFile> walked;
    DigestedTree tree;
    if (auto listed = walk_with_stats(root, {}, walked, tree.folders); !listed) return std::unexpected(listed.error());
    std::stable_sort(walked.begin(), walked.end(),
                     [](const WalkedFile& a, const WalkedFile& b) { return tree_path_less(a.relative, b.relative); });

    auto cache = read_tree_stat_cache(store);
    if (cache && cache->root != root) cache.reset();
    std::unordered_map<std::string, const CachedFile*> cached;
    if (cache) {
        for (const CachedFile& file : cache->files) cached.emplace(file.relative.native(), &file);
    }
    const auto trusted = [&](const WalkedFile& file) -> const CachedFile* {
        const auto found = cached.find(file.relative.native());
        if (found == cached.end() || !cache->trusts(found->second->stat, file.stat)) return nullptr;
        return found->second;
    };

    if (cache && cache->files.size() == walked.size() &&
        std::all_of(walked.begin(), walked.end(), [&](const WalkedFile& f) { return trusted(f) != nullptr; })) {
        tree.ref = cache->ref;
        tree.from_cache = true;
        for (const WalkedFile& file : walked) {
            const CachedFile* entry = trusted(file);
            tree.files.push_back({file.relative, file.stat.size, file.stat.mode & 07777, entry->digest});
        }
        return tree;
    }

    auto sha1 = start_digest(EVP_sha1());
    if (!sha1) return std::unexpected(sha1.error());
    TreeStatCache next{root, {}, {}, 0};
    next.files.reserve(walked.size());
    tree.files.reserve(walked.size());
    std::vector<char> buffer(std::size_t{1} << 17);
    constexpr unsigned char kPathEnd = 0x00;
    constexpr unsigned char kFileEnd = 0xFF;
    for (const WalkedFile& file : walked) {
        const std::string text = tree_path_hash_text(file.relative);
        feed(sha1->get(), text.data(), text.size());
        feed(sha1->get(), &kPathEnd, 1);
        auto fd = open_for_reading(root / file.relative);
        if (!fd) return std::unexpected(fd.error());
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0) return std::unexpected(VersioningError::io_from_errno());
        const FileStat opened = file_stat_of(st);
        // A file the cache vouches for keeps its digest; the bytes still go
        // through the tree's SHA-1, which needs every one of them.
        const CachedFile* known = trusted({file.relative, opened});
        DigestContext sha256;
        if (known == nullptr) {
            auto started = start_digest(EVP_sha256());
            if (!started) return std::unexpected(started.error());
            sha256 = std::move(*started);
        }
        std::uint64_t size = 0;
        for (;;) {
            auto n = read_up_to(fd->get(), buffer.data(), buffer.size());
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
            feed(sha1->get(), buffer.data(), *n);
            if (sha256) feed(sha256.get(), buffer.data(), *n);
            size += *n;
        }
        feed(sha1->get(), &kFileEnd, 1);
        FileDigest digest{};
        if (known != nullptr) {
            digest = known->digest;
        } else {
            std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
            unsigned int full_size = 0;
            EVP_DigestFinal_ex(sha256.get(), full.data(), &full_size);
            std::copy_n(full.begin(), digest.size(), digest.begin());
        }
        tree.files.push_back({file.relative, size, opened.mode & 07777, digest});
        // Only what was read whole, unchanged in size, may vouch for it later.
        if (size == opened.size) next.files.push_back({file.relative, opened, digest});
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    EVP_DigestFinal_ex(sha1->get(), digest.data(), &digest_size);
    tree.ref = std::string(kFileTreeRefPrefix) + hex_of(digest.data(), digest_size);
    next.ref = tree.ref;
    if (next.files.size() == tree.files.size()) write_tree_stat_cache(store, next);
    return tree;
}

std::expected<fs::path, VersioningError> take_snapshot(const VersioningStore& store, const fs::path& source,
                                                       const DigestedTree& tree,
                                                       const std::optional<std::string>& share_from) {
    if (auto valid = validate_file_tree_ref(tree.ref); !valid) return std::unexpected(valid.error());
    const VersioningLayout layout = layout_of(store);
    const fs::path snapshot = layout.file_trees / tree.ref;
    struct stat st {};
    if (::stat(snapshot.c_str(), &st) == 0) {
        if (auto same = confirm_snapshot_matches(store, snapshot, tree); !same) return std::unexpected(same.error());
        return snapshot;
    }

    auto suffix = platform::random_hex(8);
    if (!suffix) return std::unexpected(VersioningError::io(suffix.error().code));
    const fs::path partial = snapshot.parent_path() / fmt::format(".{}.partial-{}", tree.ref, *suffix);
    std::error_code ec;
    const auto build = [&]() -> std::expected<void, VersioningError> {
        fs::create_directories(partial, ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        for (const fs::path& folder : tree.folders) {
            if (::mkdir((partial / folder).c_str(), 0755) != 0 && errno != EEXIST) {
                return std::unexpected(VersioningError::io_from_errno());
            }
        }
        // Digest to a file of the snapshot being replaced, when it has a manifest.
        std::unordered_map<std::string, fs::path> shareable;
        fs::path shared_root;
        if (share_from && validate_file_tree_ref(*share_from) && *share_from != tree.ref) {
            if (auto recorded = read_tree_digests(store, *share_from)) {
                shared_root = layout.file_trees / *share_from;
                for (DigestedFile& file : *recorded) {
                    shareable.emplace(
                        std::string(reinterpret_cast<const char*>(file.digest.data()), file.digest.size()),
                        std::move(file.relative));
                }
            }
        }
        std::vector<CopyJob> copies;
        for (const DigestedFile& file : tree.files) {
            const fs::path to = partial / file.relative;
            const auto found =
                shareable.find(std::string(reinterpret_cast<const char*>(file.digest.data()), file.digest.size()));
            if (found != shareable.end() && ::link((shared_root / found->second).c_str(), to.c_str()) == 0) continue;
            // No such file, or the file system refused the link (another
            // device, too many links): a copy is as good.
            copies.push_back({source / file.relative, to, kSnapshotFileMode});
        }
        if (auto copied = run_on_pool(copies.size(), [&](std::size_t i) { return copy_with_mode(copies[i]); });
            !copied) {
            return copied;
        }
        return write_tree_digests(store, tree.ref, tree.files);
    };
    auto built = build();
    if (built && ::rename(partial.c_str(), snapshot.c_str()) == 0) return snapshot;
    const int rename_errno = errno;
    fs::remove_all(partial, ec);
    if (!built) return std::unexpected(built.error());
    // Another writer of the same tree finished first: its snapshot is as good.
    if ((rename_errno == ENOTEMPTY || rename_errno == EEXIST) && ::stat(snapshot.c_str(), &st) == 0) {
        if (auto same = confirm_snapshot_matches(store, snapshot, tree); !same) return std::unexpected(same.error());
        return snapshot;
    }
    return std::unexpected(VersioningError::io(std::error_code(rename_errno, std::generic_category())));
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
