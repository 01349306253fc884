/*
 * Rewrites a stored snapshot's digest manifest in other layouts and lists folder contents for
 * tests to compare. The two manifest writers read the current records through the store, serialise
 * them field by field, then wrap the bytes with a header and zlib compression and overwrite the
 * same manifest. Field widths follow the C++ types passed to append_field, so changing a type
 * changes the layout.
 */
#include "test_support.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "tavrins/versioning/tree_digests.hpp"

namespace tavrins::versioning::testing {
namespace fs = std::filesystem;

std::string manifest_file_entries(const TreeDigests& files) {
    std::string raw;
    for (const DigestedFile& file : files) {
        raw.append(reinterpret_cast<const char*>(file.digest.data()), file.digest.size());
        append_field(raw, file.size);
        append_field(raw, file.mode);
        // The path has no terminator, so its length goes first; the cast keeps that at four bytes
        // where size_t could write eight.
        append_field(raw, static_cast<std::uint32_t>(file.relative.native().size()));
        raw += file.relative.native();
    }
    return raw;
}

std::string manifest_file(std::string_view raw, std::string_view magic) {
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                       reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
              Z_OK);
    // compress has replaced the worst-case capacity with the real length; without the cut, zero
    // padding would follow the stream.
    packed.resize(packed_size);
    std::string file(magic);
    append_field(file, std::uint64_t{raw.size()});
    return file + packed;
}

void write_files_only_manifest(const VersioningStore& store, const std::string& ref) {
    const TreeDigests files = read_tree_digests(store, ref).value();
    std::string raw;
    append_field(raw, std::uint64_t{files.size()});
    write_file(tree_digests_path(store, ref), manifest_file(raw + manifest_file_entries(files)));
}

void write_manifest_without_folder_modes(const VersioningStore& store, const std::string& ref) {
    const RecordedTree tree = read_recorded_tree(store, ref).value();
    std::string raw;
    append_field(raw, std::uint64_t{tree.files.size()});
    raw += manifest_file_entries(tree.files);
    append_field(raw, std::uint64_t{tree.folders.value().size()});
    // Dereferencing is sound here because value() above throws when no folders were recorded.
    for (const fs::path& folder : *tree.folders) {
        append_field(raw, static_cast<std::uint32_t>(folder.native().size()));
        raw += folder.native();
    }
    write_file(tree_digests_path(store, ref), manifest_file(raw, "tavrins-file-digests-2\n"));
}

std::vector<std::pair<std::string, std::string>> tree_contents(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_regular_file follows them and would report the
        // target's bytes.
        if (it->is_symlink()) {
            out.emplace_back(rel, "-> " + fs::read_symlink(it->path()).string());
        } else if (it->is_regular_file()) {
            out.emplace_back(rel, read_file(it->path()));
        }
    }
    // Directory iteration has no fixed order, so two equal trees compare equal only once sorted.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> replaced_trees(const VersioningStore& store) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(store.versioning_root)) {
        if (entry.path().filename().native().starts_with("restore-replaced-")) found.push_back(entry.path());
    }
    return found;
}

}  // namespace tavrins::versioning::testing
