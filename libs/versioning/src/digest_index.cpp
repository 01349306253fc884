#include "digest_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "byte_record.hpp"
#include "digest.hpp"
#include "tavrins/platform/crc32.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

using namespace byte_record;  // the little-endian fields of the records

namespace {

constexpr std::string_view kMagic = "tavrins-digest-index-1\n";
constexpr std::size_t kAppendPiece = std::size_t{1} << 20;

fs::path index_path(const VersioningStore& store) {
    return layout_of(store).versioning_root / store::kDigestIndexFileName;
}

// True when the file at `path` is a regular file of `size` bytes whose
// digest is `digest`.
bool holds(const fs::path& path, const FileDigest& digest, std::uint64_t size) {
    auto fd = open_for_reading(path);
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
        return false;
    }
    auto sha256 = start_digest(EVP_sha256());
    if (!sha256) return false;
    std::array<char, 65536> buffer{};
    std::uint64_t read = 0;
    for (;;) {
        auto n = read_up_to(fd->get(), buffer.data(), buffer.size(), path);
        if (!n) return false;
        if (*n == 0) break;
        feed(sha256->get(), {buffer.data(), *n});
        read += *n;
    }
    return read == size && finish_file_digest(sha256->get()) == digest;
}

// Hands `on_record` the body of every record of the index at `fd` up to the
// first that does not read, and gives the length of that readable prefix;
// none when the file cannot be read. The file is read a piece at a time: a
// large store's index is many megabytes, which no reader needs whole.
template <class OnRecord>
std::optional<std::size_t> walk_records(int fd, const OnRecord& on_record) {
    std::array<char, 1 << 16> chunk{};
    std::string pending;  // read, not yet taken
    std::size_t valid = 0;
    bool torn = false;
    for (off_t at = 0; !torn;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        at += n;
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        std::string_view view(pending);
        if (valid == 0) {
            if (view.size() < kMagic.size()) continue;
            if (!view.starts_with(kMagic)) return 0;
            view.remove_prefix(kMagic.size());
            valid = kMagic.size();
        }
        // Each record: its length, its body, the body's checksum.
        for (;;) {
            std::string_view rest = view;
            std::uint32_t length = 0;
            if (!take(rest, length) || rest.size() < std::size_t{length} + 4) break;
            const std::string_view body = rest.substr(0, length);
            rest.remove_prefix(length);
            std::uint32_t sum = 0;
            (void)take(rest, sum);
            if (sum != platform::crc32(body)) {
                torn = true;  // torn or damaged from here on
                break;
            }
            on_record(body);
            valid += 4 + std::size_t{length} + 4;
            view = rest;
        }
        pending.erase(0, pending.size() - view.size());
    }
    return valid;
}

}  // namespace

DigestIndex DigestIndex::read(const VersioningStore& store, const std::unordered_set<std::string>& wanted) {
    DigestIndex index;
    index.trees_ = layout_of(store).file_trees;
    if (wanted.empty()) return index;
    auto fd = open_for_reading(index_path(store));
    if (!fd) return index;
    (void)walk_records(fd->get(), [&](std::string_view body) {
        FileDigest digest{};
        if (body.size() < digest.size()) return;
        std::copy_n(body.begin(), digest.size(), digest.begin());
        body.remove_prefix(digest.size());
        std::string key = digest_key(digest);
        if (!wanted.contains(key)) return;
        Entry entry;
        if (!take(body, entry.size) || !take_text(body, entry.ref) || !take_text(body, entry.relative) ||
            !body.empty()) {
            return;
        }
        index.entries_.try_emplace(std::move(key), std::move(entry));
    });
    return index;
}

std::optional<fs::path> DigestIndex::find(const FileDigest& digest, std::uint64_t size) const {
    const auto found = entries_.find(digest_key(digest));
    if (found == entries_.end() || found->second.size != size) return std::nullopt;
    const Entry& entry = found->second;
    if (!validate_file_tree_ref(entry.ref) || !tree_entry_path_text(fs::path(entry.relative))) return std::nullopt;
    fs::path stored = trees_ / entry.ref / entry.relative;
    if (!holds(stored, digest, size)) return std::nullopt;
    return stored;
}

void append_to_digest_index(const VersioningStore& store, std::string_view file_tree_ref,
                            const std::vector<const DigestedFile*>& files) {
    if (files.empty()) return;
    const fs::path path = index_path(store);
    // A hint, left unflushed on purpose (durable_writes.hpp).
    platform::DurableChanges hint(platform::Flushing::None);
    auto opened = hint.open_to_append(path, 0644, platform::Links::Refuse);
    if (!opened) return;
    const int fd = opened->descriptor();
    // A torn earlier append is cut off first, or every record after it
    // would be unreadable.
    const auto valid = walk_records(fd, [](std::string_view) {});
    struct stat st {};
    if (!valid || ::fstat(fd, &st) != 0) return;
    if (*valid != static_cast<std::size_t>(st.st_size) && !opened->truncate(*valid)) return;
    std::string out;
    if (*valid == 0) out += kMagic;
    // Only the first record of a digest is ever read, so one a file before
    // it already gave is left out: a tree of many equal files (empty ones)
    // would otherwise add a record for each.
    std::unordered_set<std::string> given;
    for (const DigestedFile* file : files) {
        if (!given.insert(digest_key(file->digest)).second) continue;
        std::string body(reinterpret_cast<const char*>(file->digest.data()), file->digest.size());
        put<std::uint64_t>(body, file->size);
        put_text(body, file_tree_ref);
        put_text(body, file->relative.native());
        put<std::uint32_t>(out, static_cast<std::uint32_t>(body.size()));
        out += body;
        put<std::uint32_t>(out, platform::crc32(body));
        // Written a piece at a time; a record is never split between writes.
        if (out.size() >= kAppendPiece) {
            if (!opened->write(out)) return;
            out.clear();
        }
    }
    (void)opened->write(out);
}

}  // namespace tavrins::versioning::detail
