// The per-file work that the folder walk and the ZIP reader share: the check
// of a relative path, the decision whether a file is taken in, the copy of a
// taken file into the staging folder with its content hash, and the ordered
// list of entries that becomes the answer and the batch record.
//
// Relative paths use "/" between components. Once checked, a path can only
// name something below the staging folder, and the staging folder holds
// nothing but what this import wrote (folders and plain files, never links),
// so joining a checked path to it never leaves it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ra_micro_import/records.hpp"
#include "tavrins/platform/fnv1a.hpp"
#include "tavrins/wire/ipc_types.hpp"

namespace tavrins::app::ra_micro_import {

inline constexpr std::string_view kStatusImported = "imported";
inline constexpr std::string_view kStatusSkipped = "skipped";
inline constexpr std::string_view kReasonSymlinkOmitted = "symlink_omitted";
inline constexpr std::string_view kReasonUnsupportedSidecar = "unsupported_sidecar";
inline constexpr std::string_view kReasonUnrecognizedFile = "unrecognized_file";
inline constexpr std::string_view kReasonUnsafeSymlink = "unsafe_symlink";

// The refusal of an export that changed while the import read it.
inline constexpr std::string_view kSourceChanged = "RA-Micro import source changed during import";

// `forbidden` unless the text is a relative path of plain names: not empty,
// no leading "/", no "\" or NUL, no empty, "." or ".." component and no ":"
// anywhere (so no drive either).
[[nodiscard]] wire::CommandResult<void> validate_archive_path(std::string_view path);

// Why a file of this name is left out, or nothing when it is taken in. Only
// the ending counts, compared without regard to ASCII case.
[[nodiscard]] std::optional<std::string_view> classify_import_file(std::string_view name);

// Whether the name ends in ".zip", without regard to ASCII case.
[[nodiscard]] bool is_zip_name(std::string_view name);

// The first bytes of an AppleDouble file: the metadata and resource fork
// that a Mac writes beside a file, as "._<its name>", wherever the disk or
// the archive has no place for them.
inline constexpr std::string_view kAppleDoubleMagic{"\x00\x05\x16\x07", 4};

// Whether the last component of `path` begins with "._", the name of an
// AppleDouble file; only its bytes tell whether it is one.
[[nodiscard]] bool names_apple_double(std::string_view path);

// Whether a file is a Mac's metadata, not a document: everything under a
// top-level "__MACOSX/" (where the Mac's archiver keeps it), and a file named
// "._…" whose bytes begin with the AppleDouble magic. `path` is relative to
// the export or to its archive, `head` the file's first bytes. Such a file
// is skipped as "unsupported_sidecar".
[[nodiscard]] bool is_mac_metadata(std::string_view path, std::string_view head);

// "tavrins-s01:<byte length>:<FNV-1a 64 as 16 lowercase hex digits>", built
// from the content in one piece or in several.
class ContentHash {
public:
    void update(std::string_view bytes) {
        hash_.update(bytes);
        length_ += bytes.size();
    }
    [[nodiscard]] std::uint64_t length() const { return length_; }
    [[nodiscard]] std::string text() const;

private:
    platform::Fnv1a64 hash_;
    std::uint64_t length_ = 0;
};

[[nodiscard]] std::string content_hash_text(std::string_view bytes);

// What one import has met so far: the entries in the order they were made,
// and the imported paths already written, to refuse a second file at one.
struct ImportReport {
    std::vector<RaMicroImportEntryDto> entries;
    std::set<std::string, std::less<>> imported_paths;
};

// Writes `bytes` at `imported_path` below the staging folder and records
// the imported entry. A path taken already: `conflict`, nothing written.
[[nodiscard]] wire::CommandResult<void> import_accepted_entry(ImportReport& report, std::string original_path,
                                                              std::string imported_path, std::string_view bytes,
                                                              const std::filesystem::path& staging);

// As import_accepted_entry for a file read from `source` (an open
// descriptor) a block at a time, so no file needs to fit in memory. A
// failed read is "read source file: …".
[[nodiscard]] wire::CommandResult<void> import_accepted_file(ImportReport& report, std::string path, int source,
                                                             const std::filesystem::path& staging);

void skip_import_entry(ImportReport& report, std::string path, std::string_view reason, std::uint64_t byte_length);

[[nodiscard]] std::uint32_t count_imported_entries(const std::vector<RaMicroImportEntryDto>& entries);
[[nodiscard]] std::uint32_t count_skipped_entries(const std::vector<RaMicroImportEntryDto>& entries);

// One read into `into` (retried when interrupted): the bytes read, 0 at the
// end of the file, or the system's error.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_some(int source, std::span<char> into);

// The size of the blocks files are read and copied in.
inline constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;

}  // namespace tavrins::app::ra_micro_import
