#include "digest_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

#include "byte_record.hpp"
#include "digest.hpp"
#include "tavrins/platform/crc32.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/whole_file.hpp"
#include "tavrins/store/workspace_layout.hpp"
#include "tavrins/versioning/file_tree.hpp"
#include "tree_io.hpp"

namespace tavrins::versioning::detail {
namespace fs = std::filesystem;

using namespace byte_record;  // the little-endian fields of the records

namespace {

constexpr std::string_view kMagic = "tavrins-digest-index-1\n";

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

}  // namespace

DigestIndex DigestIndex::read(const VersioningStore& store, const std::unordered_set<std::string>& wanted) {
    DigestIndex index;
    index.trees_ = layout_of(store).file_trees;
    if (wanted.empty()) return index;
    if (auto file = read_own_file(index_path(store))) index.parse(file->bytes, &wanted);
    return index;
}

void DigestIndex::parse(std::string_view bytes, const std::unordered_set<std::string>* wanted) {
    std::string_view view(bytes);
    if (!view.starts_with(kMagic)) return;
    view.remove_prefix(kMagic.size());
    valid_bytes_ = kMagic.size();
    // Each record: its length, its body, the body's checksum.
    for (;;) {
        std::uint32_t length = 0;
        if (!take(view, length) || view.size() < std::size_t{length} + 4) return;
        std::string_view body = view.substr(0, length);
        view.remove_prefix(length);
        std::uint32_t sum = 0;
        (void)take(view, sum);
        if (sum != platform::crc32(body)) return;  // torn or damaged from here on
        valid_bytes_ += 4 + std::size_t{length} + 4;
        if (wanted == nullptr) continue;
        FileDigest digest{};
        if (body.size() < digest.size()) continue;
        std::copy_n(body.begin(), digest.size(), digest.begin());
        body.remove_prefix(digest.size());
        std::string key = digest_key(digest);
        if (!wanted->contains(key)) continue;
        Entry entry;
        if (!take(body, entry.size) || !take_text(body, entry.ref) || !take_text(body, entry.relative) ||
            !body.empty()) {
            continue;
        }
        entries_.try_emplace(std::move(key), std::move(entry));
    }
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
    const auto existing = platform::read_all(fd);
    if (!existing) return;
    DigestIndex index;
    index.parse(*existing, nullptr);
    if (index.valid_bytes_ != existing->size() && ::ftruncate(fd, static_cast<off_t>(index.valid_bytes_)) != 0) {
        return;
    }
    std::string out;
    if (index.valid_bytes_ == 0) out += kMagic;
    for (const DigestedFile* file : files) {
        std::string body(reinterpret_cast<const char*>(file->digest.data()), file->digest.size());
        put<std::uint64_t>(body, file->size);
        put_text(body, file_tree_ref);
        put_text(body, file->relative.native());
        put<std::uint32_t>(out, static_cast<std::uint32_t>(body.size()));
        out += body;
        put<std::uint32_t>(out, platform::crc32(body));
    }
    (void)opened->write(out);
}

}  // namespace tavrins::versioning::detail
