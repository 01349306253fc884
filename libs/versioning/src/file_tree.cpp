#include "tavrins/versioning/file_tree.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/random.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::versioning {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 8192;
constexpr std::string_view kSkippedName = ".tavrins";

enum class EntryKind { Folder, Link, File };

// Read-only opening that never follows a link that replaced a listed file,
// and never blocks on a named pipe that has no writer.
std::expected<platform::Fd, VersioningError> open_for_reading(const fs::path& path) {
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::unexpected(VersioningError::io_from_errno());
    return fd;
}

// Reads until `buffer` is full or the file ends; returns the bytes read.
std::expected<std::size_t, VersioningError> read_up_to(int fd, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::read(fd, buffer + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;  // an empty pipe reads as an empty file
            return std::unexpected(VersioningError::io_from_errno());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

template <class OnEntry>
std::expected<void, VersioningError> for_each_entry(const fs::path& folder, OnEntry&& on_entry) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(VersioningError::io(ec));
        const fs::directory_entry& entry = *it;
        if (entry.path().filename() == kSkippedName) continue;
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        const EntryKind kind = fs::is_symlink(status)     ? EntryKind::Link
                               : fs::is_directory(status) ? EntryKind::Folder
                                                          : EntryKind::File;
        if (kind == EntryKind::Link) continue;
        if (auto r = on_entry(entry.path(), kind); !r) return r;
    }
    if (ec) return std::unexpected(VersioningError::io(ec));
    return {};
}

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

std::expected<void, VersioningError> copy_bytes_by_reading(int from, int to) {
    std::array<char, 65536> buffer{};
    for (;;) {
        auto n = read_up_to(from, buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return {};
        std::size_t done = 0;
        while (done < *n) {
            const ssize_t w = ::write(to, buffer.data() + done, *n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(VersioningError::io_from_errno());
            }
            done += static_cast<std::size_t>(w);
        }
    }
}

// A shared-extent clone where the file system offers one, else in-kernel
// copying, else plain reads (also for anything that is no regular file).
std::expected<void, VersioningError> copy_content(int from, int to, bool regular) {
    if (!regular) return copy_bytes_by_reading(from, to);
    if (::ioctl(to, FICLONE, from) == 0) return {};
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return {};
        if (n > 0 || errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return std::unexpected(VersioningError::io_from_errno());
        }
        break;
    }
    // The kernel refused to copy between these files; start over by reading.
    if (::ftruncate(to, 0) != 0 || ::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0) {
        return std::unexpected(VersioningError::io_from_errno());
    }
    return copy_bytes_by_reading(from, to);
}

// The content and permission bits of one file.
std::expected<void, VersioningError> copy_one_file(const fs::path& source, const fs::path& target) {
    auto from = open_for_reading(source);
    if (!from) return std::unexpected(from.error());
    struct stat st {};
    if (::fstat(from->get(), &st) != 0) return std::unexpected(VersioningError::io_from_errno());
    const mode_t mode = st.st_mode & 0777;
    platform::Fd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode | S_IWUSR));
    if (!to) return std::unexpected(VersioningError::io_from_errno());

    if (auto r = copy_content(from->get(), to.get(), S_ISREG(st.st_mode)); !r) return r;
    if (::fchmod(to.get(), mode) != 0) return std::unexpected(VersioningError::io_from_errno());
    if (auto closed = to.close(); !closed) return std::unexpected(VersioningError::io(closed.error()));
    return {};
}

// The snapshot's files and sizes must be the source's, in the same order.
std::expected<void, VersioningError> confirm_snapshot_matches(const fs::path& snapshot,
                                                              const TreeFingerprint& fingerprint) {
    std::vector<fs::path> files;
    if (auto listed = list_tree_files(snapshot, snapshot, files); !listed) return listed;
    sort_tree_paths(files);
    const std::string digest(std::string_view(fingerprint.ref).substr(kFileTreeRefPrefix.size()));
    if (files.size() != fingerprint.files.size()) return std::unexpected(VersioningError::hash(digest));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TreeFile& expected = fingerprint.files[i];
        std::error_code ec;
        const auto size = fs::file_size(snapshot / files[i], ec);
        if (ec) return std::unexpected(VersioningError::io(ec));
        if (files[i] != expected.relative || size != expected.size) {
            return std::unexpected(VersioningError::hash(digest));
        }
    }
    return {};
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

std::expected<void, VersioningError> copy_file_tree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(VersioningError::io(ec));
    return for_each_entry(source, [&](const fs::path& path, EntryKind kind) -> std::expected<void, VersioningError> {
        const fs::path to = target / path.filename();
        if (kind == EntryKind::Folder) return copy_file_tree(path, to);
        return copy_one_file(path, to);
    });
}

std::expected<fs::path, VersioningError> take_snapshot(const VersioningStore& store, const fs::path& source,
                                                       const TreeFingerprint& fingerprint) {
    if (auto valid = validate_file_tree_ref(fingerprint.ref); !valid) return std::unexpected(valid.error());
    const fs::path snapshot = layout_of(store).file_trees / fingerprint.ref;
    struct stat st {};
    if (::stat(snapshot.c_str(), &st) == 0) {
        if (auto same = confirm_snapshot_matches(snapshot, fingerprint); !same) return std::unexpected(same.error());
        return snapshot;
    }

    auto suffix = platform::random_hex(8);
    if (!suffix) return std::unexpected(VersioningError::io(suffix.error().code));
    const fs::path partial = snapshot.parent_path() / fmt::format(".{}.partial-{}", fingerprint.ref, *suffix);
    std::error_code ec;
    auto copied = copy_file_tree(source, partial);
    if (copied && ::rename(partial.c_str(), snapshot.c_str()) == 0) return snapshot;
    const int rename_errno = errno;
    fs::remove_all(partial, ec);
    if (!copied) return std::unexpected(copied.error());
    // Another writer of the same tree finished first: its snapshot is as good.
    if ((rename_errno == ENOTEMPTY || rename_errno == EEXIST) && ::stat(snapshot.c_str(), &st) == 0) {
        if (auto same = confirm_snapshot_matches(snapshot, fingerprint); !same) return std::unexpected(same.error());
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
