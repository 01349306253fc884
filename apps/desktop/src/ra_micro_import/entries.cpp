/*
 * Decides which files of an export are taken as documents, copies those into a staging folder and
 * notes the outcome of each in an ImportReport. An accepted file passes through a fixed sequence:
 * its path is checked and claimed, the target is opened, the bytes are written and hashed, the
 * target is closed, and only then is an entry added. Bytes already in memory and bytes read from a
 * descriptor share these steps. Skipped files get an entry with a reason and touch no folder.
 */
#include "ra_micro_import/entries.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "runtime/ipc_error/os.hpp"
#include "tavrins/platform/durable_changes.hpp"
#include "tavrins/platform/error.hpp"
#include "tavrins/platform/fd.hpp"
#include "tavrins/platform/relative_path.hpp"

namespace tavrins::app::ra_micro_import {

namespace fs = std::filesystem;
using wire::IpcErrorDto;

namespace {

// The endings, in lower case, of the files an import takes as documents.
constexpr std::array<std::string_view, 12> kDocumentEndings = {".pdf", ".txt", ".doc",  ".docx", ".rtf",  ".eml",
                                                               ".msg", ".tif", ".tiff", ".jpg",  ".jpeg", ".png"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is lowered, not the ending, so callers must pass endings in lower case:
// "Klage.PDF" matches ".pdf", but nothing would ever match ".PDF".
bool ends_with_ascii_nocase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    return std::ranges::equal(text.substr(text.size() - ending.size()), ending,
                              [](char a, char b) { return ascii_lower(a) == b; });
}

// Claims the imported path and opens its file below the staging folder,
// creating the folders above it. Nothing of the staging folder is flushed:
// it is scratch that the import copies into the managed copy, which the copy
// puts on the disk before the workspace is recorded, and all a power cut can
// leave of it is a staging folder that the next start removes.
wire::CommandResult<platform::WritableFile> open_import_target(ImportReport& report, const std::string& imported_path,
                                                               const fs::path& staging) {
    if (auto valid = validate_archive_path(imported_path); !valid) return std::unexpected(valid.error());
    // The insert is test and claim in one: a second file with the same imported path gets a
    // conflict before the target is opened, so it cannot overwrite the first. The claim stays even
    // if a later step fails.
    if (!report.imported_paths.insert(imported_path).second) return std::unexpected(IpcErrorDto::conflict());
    const fs::path target = staging / imported_path;
    platform::DurableChanges scratch(platform::Flushing::None);
    // A failure names the file as the export holds it: the staging folder's
    // place says nothing to the person who chose the export.
    if (auto made = scratch.make_folders(target.parent_path()); !made) {
        return std::unexpected(runtime::into_ipc_error("create RA-Micro import directory", made.error().code,
                                                       fs::path(imported_path).parent_path()));
    }
    auto out = scratch.make_file(target, 0666, platform::ExistingFile::Empty);
    if (!out) {
        return std::unexpected(runtime::into_ipc_error("write RA-Micro import file", out.error().code, imported_path));
    }
    return std::move(*out);
}

wire::CommandResult<void> write_block(platform::WritableFile& out, std::string_view bytes, std::string_view path) {
    if (auto written = out.write(bytes); !written)
        return std::unexpected(runtime::into_ipc_error("write RA-Micro import file", written.error().code, path));
    return {};
}

wire::CommandResult<void> finish_target(platform::WritableFile& out, std::string_view path) {
    // Closing can still report a write error that the writes themselves did not, so the file
    // counts as imported only after this succeeds.
    if (auto closed = out.close(); !closed)
        return std::unexpected(runtime::into_ipc_error("write RA-Micro import file", closed.error().code, path));
    return {};
}

// The length comes from the hash, so it is the number of bytes actually read and written, not a
// size announced beforehand.
void append_imported(ImportReport& report, std::string original_path, std::string imported_path,
                     const ContentHash& hash) {
    report.entries.push_back(RaMicroImportEntryDto{std::move(original_path), std::move(imported_path),
                                                   std::string(kStatusImported), std::nullopt, hash.length(),
                                                   hash.text()});
}

}  // namespace

// Accepts only relative paths with "/" between plain names. Backslash, NUL and ":" are refused
// anywhere, so 'a\b.pdf' and 'C:/b.pdf' both fail.
wire::CommandResult<void> validate_archive_path(std::string_view path) {
    if (path.empty() || !platform::stays_inside(path)) return std::unexpected(IpcErrorDto::forbidden());
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return std::unexpected(IpcErrorDto::forbidden());
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // Without a further slash the count is npos, which takes the rest of the path. Empty
        // pieces are refused, so '/a', 'a//b' and 'a/' all fail, the last one on the empty piece
        // after its slash.
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (piece.empty() || piece == "." || piece == ".." || piece.find(':') != std::string_view::npos)
            return std::unexpected(IpcErrorDto::forbidden());
        if (slash == std::string_view::npos) return {};
        start = slash + 1;
    }
}

// No value means the file is to be imported; otherwise the result is the reason to skip it. Only
// the end of the name counts, so "Klage.pdf.bak" is unrecognized.
std::optional<std::string_view> classify_import_file(std::string_view name) {
    if (ends_with_ascii_nocase(name, ".mdb")) return kReasonUnsupportedSidecar;
    for (const auto ending : kDocumentEndings) {
        if (ends_with_ascii_nocase(name, ending)) return std::nullopt;
    }
    return kReasonUnrecognizedFile;
}

bool is_zip_name(std::string_view name) { return ends_with_ascii_nocase(name, ".zip"); }

bool names_apple_double(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with("._");
}

// The folder counts only at the very start of the path. A "._" name alone is not enough: the
// content must also begin with the AppleDouble magic, so a real document named "._Klage.pdf" is
// kept. A head shorter than the magic never matches.
bool is_mac_metadata(std::string_view path, std::string_view head) {
    return path.starts_with("__MACOSX/") || (names_apple_double(path) && head.starts_with(kAppleDoubleMagic));
}

std::string ContentHash::text() const { return fmt::format("tavrins-s01:{}:{}", length_, hash_.hex()); }

std::string content_hash_text(std::string_view bytes) {
    ContentHash hash;
    hash.update(bytes);
    return hash.text();
}

// The two paths may differ: the original one is only reported, while the imported one is checked,
// claimed and used for the target. On failure no entry is added, but a partly written file may
// remain in the staging folder.
wire::CommandResult<void> import_accepted_entry(ImportReport& report, std::string original_path,
                                                std::string imported_path, std::string_view bytes,
                                                const fs::path& staging) {
    auto out = open_import_target(report, imported_path, staging);
    if (!out) return std::unexpected(std::move(out.error()));
    if (auto written = write_block(*out, bytes, imported_path); !written) return written;
    if (auto finished = finish_target(*out, imported_path); !finished) return finished;
    ContentHash hash;
    hash.update(bytes);
    append_imported(report, std::move(original_path), std::move(imported_path), hash);
    return {};
}

// Reads from the descriptor's current position to its end and leaves it open for the caller. The
// path serves as both original and imported path.
wire::CommandResult<void> import_accepted_file(ImportReport& report, std::string path, int source,
                                               const fs::path& staging) {
    auto out = open_import_target(report, path, staging);
    if (!out) return std::unexpected(std::move(out.error()));
    // The block starts out uninitialised; only the first *got bytes of it are ever written or
    // hashed.
    const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlockBytes);
    ContentHash hash;
    while (true) {
        auto got = read_some(source, {block.get(), kCopyBlockBytes});
        if (!got) return std::unexpected(runtime::into_ipc_error("read source file", got.error(), path));
        if (*got == 0) break;
        const std::string_view bytes(block.get(), *got);
        if (auto written = write_block(*out, bytes, path); !written) return written;
        // Hashing block by block gives the same text as hashing the whole content at once, so the
        // block size does not show in the record.
        hash.update(bytes);
    }
    if (auto finished = finish_target(*out, path); !finished) return finished;
    append_imported(report, path, path, hash);
    return {};
}

// The path is neither checked nor claimed, so a skipped file can carry a name an import would
// refuse and does not block a later file of that name.
void skip_import_entry(ImportReport& report, std::string path, std::string_view reason, std::uint64_t byte_length) {
    report.entries.push_back(RaMicroImportEntryDto{std::move(path), std::nullopt, std::string(kStatusSkipped),
                                                   std::string(reason), byte_length, std::nullopt});
}

std::uint32_t count_imported_entries(const std::vector<RaMicroImportEntryDto>& entries) {
    return static_cast<std::uint32_t>(
        std::ranges::count_if(entries, [](const auto& e) { return e.status == kStatusImported; }));
}

std::uint32_t count_skipped_entries(const std::vector<RaMicroImportEntryDto>& entries) {
    return static_cast<std::uint32_t>(
        std::ranges::count_if(entries, [](const auto& e) { return e.status == kStatusSkipped; }));
}

// A read interrupted by a signal is repeated, not reported. The result may be shorter than the
// buffer before the end is reached; only 0 means the end, so the buffer must not be empty.
std::expected<std::size_t, std::error_code> read_some(int source, std::span<char> into) {
    while (true) {
        const ssize_t got = ::read(source, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
}

}  // namespace tavrins::app::ra_micro_import
