/*
 * Stores a file tree's digests beside the tree as one compressed manifest, and reads it back.
 * Writing builds the whole body in memory, deflates it behind a magic and the body's size, and
 * hands it to the change set. Reading picks the form by the magic, inflates, and walks every entry
 * once before a manifest is given out, so later readers iterate over text already checked. The
 * other readers build on that manifest and copy its entries into owned paths. A manifest that is
 * absent, unreadable or malformed gives an empty optional, not an error.
 */
#include "tavrins/versioning/tree_digests.hpp"

#include <zlib.h>

#include <cstring>

#include <fmt/format.h>

#include "byte_record.hpp"
#include "durable_writes.hpp"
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

// The first form recorded files only; the second adds the tree's folders,
// the third their modes after them. Every form stays readable.
constexpr std::string_view kFilesOnlyMagic = "tavrins-file-digests-1\n";
constexpr std::string_view kWithFoldersMagic = "tavrins-file-digests-2\n";
// The writer uses this form only; the two above are accepted when reading.
constexpr std::string_view kMagic = "tavrins-file-digests-3\n";
// Caps the file count and the folder count at 67,108,864 each, so a damaged count is refused
// before it sizes a vector or drives a loop.
constexpr std::size_t kMaxEntries = std::size_t{1} << 26;
// The reader strips kMagic.size() bytes whichever magic it found, which is right only while all
// three are equally long.
static_assert(kFilesOnlyMagic.size() == kMagic.size() && kWithFoldersMagic.size() == kMagic.size());

}  // namespace

fs::path tree_digests_path(const VersioningStore& store, std::string_view file_tree_ref) {
    return layout_of(store).file_trees / fmt::format("{}{}", file_tree_ref, store::kDigestManifestSuffix);
}

std::expected<void, VersioningError> write_tree_digests(const VersioningStore& store, platform::DurableChanges& changes,
                                                        std::string_view file_tree_ref, const TreeDigests& files,
                                                        const std::vector<fs::path>& folders,
                                                        const FolderModes& folder_modes) {
    // The order of these writes is the format, and DigestManifest::decode must take the same
    // fields in the same order and widths. A file "a/b" takes its digest plus 19 bytes: 8 for the
    // size, 4 for the mode, 4 for the path's length and 3 for the path.
    std::string raw;
    put<std::uint64_t>(raw, files.size());
    for (const DigestedFile& file : files) {
        raw.append(reinterpret_cast<const char*>(file.digest.data()), file.digest.size());
        put<std::uint64_t>(raw, file.size);
        put<std::uint32_t>(raw, file.mode);
        put_text(raw, file.relative.native());
    }
    put<std::uint64_t>(raw, folders.size());
    for (const fs::path& folder : folders) put_text(raw, folder.native());
    put<std::uint32_t>(raw, folder_modes.root);
    // No count is stored for these modes, as the folder count stands for it. `below` therefore
    // needs one mode per folder, in the order of `folders`; with more or fewer, decode refuses the
    // manifest.
    for (const std::uint32_t mode : folder_modes.below) put<std::uint32_t>(raw, mode);
    // compressBound gives the worst case to allocate. compress2 then lowers `packed_size` to the
    // bytes it really wrote, and the second resize cuts the rest off.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(kMagic);
    put<std::uint64_t>(packed, raw.size());
    const std::size_t head = packed.size();
    packed.resize(head + packed_size);
    if (compress2(reinterpret_cast<Bytef*>(packed.data() + head), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_SPEED) != Z_OK) {
        return std::unexpected(VersioningError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
    packed.resize(head + packed_size);
    const fs::path path = tree_digests_path(store, file_tree_ref);
    auto name = platform::random_name(path.filename().native() + std::string(store::kTemporaryInfix));
    if (!name) return std::unexpected(VersioningError::io(name.error().code, path));
    const fs::path temporary = path.parent_path() / *name;
    return detail::as_versioning_error(changes.write_file(path, temporary, packed));
}

// Works on a copy of the remaining text and moves `rest_` only once the whole entry is read, so a
// failed call leaves the position where it was, though `entry` may be partly overwritten. False
// means either the end or a cut-off entry; decode tells them apart by its count. `entry.relative`
// is a view into the manifest's text and must not outlive it.
bool DigestManifest::Reader::next(Entry& entry) {
    if (rest_.size() < entry.digest.size()) return false;
    std::memcpy(entry.digest.data(), rest_.data(), entry.digest.size());
    std::string_view rest = rest_.substr(entry.digest.size());
    std::uint32_t length = 0;
    if (!take(rest, entry.size) || !take(rest, entry.mode) || !take(rest, length) || rest.size() < length) return false;
    entry.relative = rest.substr(0, length);
    rest_ = rest.substr(length);
    return true;
}

std::optional<DigestManifest> DigestManifest::decode(std::string raw, Form form) {
    std::string_view rest(raw);
    std::uint64_t count = 0;
    if (!take(rest, count) || count > kMaxEntries) return std::nullopt;
    Reader reader(rest);
    Entry entry;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!reader.next(entry)) return std::nullopt;
    }
    // The bytes the file entries fill, without the leading count. A length stays right when `raw`
    // is moved below, where a view could dangle if the string is short enough to be stored inline.
    const std::size_t entries_bytes = rest.size() - reader.rest_.size();
    // Left empty when the form records no folders, which differs from an engaged but empty list
    // for a tree that has none.
    std::optional<std::vector<std::string>> folders;
    std::optional<FolderModes> folder_modes;
    if (form != Form::FilesOnly) {
        std::uint64_t folder_count = 0;
        if (!take(reader.rest_, folder_count) || folder_count > kMaxEntries) return std::nullopt;
        folders.emplace();
        folders->resize(folder_count);
        for (std::string& folder : *folders) {
            if (!take_text(reader.rest_, folder)) return std::nullopt;
        }
    }
    if (form == Form::WithFolderModes) {
        folder_modes.emplace();
        // `folders` is engaged here, since this form is not FilesOnly and went through the block
        // above.
        folder_modes->below.resize(folders->size());
        if (!take(reader.rest_, folder_modes->root)) return std::nullopt;
        for (std::uint32_t& mode : folder_modes->below) {
            if (!take(reader.rest_, mode)) return std::nullopt;
        }
    }
    // Leftover bytes mean that the counts or the form do not fit the text, so the whole manifest
    // is refused.
    if (!reader.rest_.empty()) return std::nullopt;
    return DigestManifest(std::move(raw), count, entries_bytes, std::move(folders), std::move(folder_modes));
}

std::optional<DigestManifest> read_digest_manifest(const VersioningStore& store, std::string_view file_tree_ref) {
    auto file = detail::read_own_file(tree_digests_path(store, file_tree_ref));
    if (!file) return std::nullopt;
    const std::string& packed = file->bytes;
    std::string_view view(packed);
    DigestManifest::Form form = DigestManifest::Form::FilesOnly;
    if (view.starts_with(kMagic)) {
        form = DigestManifest::Form::WithFolderModes;
    } else if (view.starts_with(kWithFoldersMagic)) {
        form = DigestManifest::Form::WithFolders;
    } else if (!view.starts_with(kFilesOnlyMagic)) {
        return std::nullopt;
    }
    view.remove_prefix(kMagic.size());
    std::uint64_t raw_size = 0;
    // The size comes from the file, so it is capped at 16 GiB before any memory is taken for it.
    if (!take(view, raw_size) || raw_size > (std::uint64_t{1} << 34)) return std::nullopt;
    // Inflated straight into the text, which is not cleared first. The
    // size asked for, not the one the callback is given: that one can be the
    // text's whole capacity, which a small manifest does not fill.
    const auto wanted = static_cast<std::size_t>(raw_size);
    std::string raw;
    bool inflated = false;
    raw.resize_and_overwrite(wanted, [&](char* to, std::size_t) {
        uLongf unpacked = wanted;
        inflated = uncompress(reinterpret_cast<Bytef*>(to), &unpacked, reinterpret_cast<const Bytef*>(view.data()),
                              view.size()) == Z_OK &&
                   unpacked == wanted;
        // Returning 0 leaves an empty string on failure. A body that inflates to fewer bytes than
        // recorded fails as well, so no unwritten characters are exposed.
        return inflated ? wanted : 0;
    });
    if (!inflated) return std::nullopt;
    return DigestManifest::decode(std::move(raw), form);
}

std::optional<RecordedTree> read_recorded_tree(const VersioningStore& store, std::string_view file_tree_ref) {
    const auto manifest = read_digest_manifest(store, file_tree_ref);
    if (!manifest) return std::nullopt;
    RecordedTree tree;
    tree.files.reserve(manifest->size());
    auto reader = manifest->entries();
    DigestManifest::Entry entry;
    while (reader.next(entry)) {
        // The path is copied out of the view, because the manifest is gone once this function
        // returns.
        tree.files.push_back({fs::path(entry.relative), entry.size, entry.mode, entry.digest});
    }
    if (manifest->folders()) tree.folders.emplace(manifest->folders()->begin(), manifest->folders()->end());
    tree.folder_modes = manifest->folder_modes();
    return tree;
}

std::optional<TreeDigests> read_tree_digests(const VersioningStore& store, std::string_view file_tree_ref) {
    auto tree = read_recorded_tree(store, file_tree_ref);
    if (!tree) return std::nullopt;
    // The move is spelled out because a member of a local is not moved implicitly on return.
    return std::move(tree->files);
}

}  // namespace tavrins::versioning
