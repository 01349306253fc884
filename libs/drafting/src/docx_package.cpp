/*
 * Reads a .docx from its bytes to its scanned main part. read_docx_document rules out compound
 * files, walks the ZIP directory, settles which part is the main one, unpacks it through
 * read_zip_entry, and checks its encoding and root before scanning it. The first step to fail ends
 * the read with its own DocxReadError. Trouble in the parts that merely name the main one falls
 * back to the next source of a name instead.
 */
#include "tavrins/drafting/docx_reader.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "compound_file.hpp"
#include "main_part.hpp"

#include "tavrins/platform/text.hpp"
#include "tavrins/zip/container.hpp"

namespace tavrins::drafting {
namespace {

using Kind = DocxReadError::Kind;

constexpr std::string_view kDocumentPartName = "word/document.xml";
constexpr std::string_view kRelationshipsPartName = "_rels/.rels";
constexpr std::string_view kContentTypesPartName = "[Content_Types].xml";
constexpr std::uint8_t kMethodStored = 0;
constexpr std::uint8_t kMethodDeflate = 8;

// `method` matters to UnsupportedCompression alone; the other kinds leave it 0.
std::unexpected<DocxReadError> fail(Kind kind, std::uint16_t method = 0) {
    return std::unexpected(DocxReadError{kind, method});
}

// A compound file is no ZIP at all; two kinds of it are named.
Kind refusal_of(detail::CompoundFileContent content) {
    switch (content) {
        case detail::CompoundFileContent::EncryptedPackage:
            return Kind::PasswordProtected;
        case detail::CompoundFileContent::WordBinary:
            return Kind::WordBinaryDocument;
        case detail::CompoundFileContent::Other:
            break;
    }
    return Kind::MalformedArchive;
}

// The first entry named `name`, compared byte for byte, or none.
const zip::CentralEntry* entry_named(const std::vector<zip::CentralEntry>& entries, std::string_view name) {
    const auto found = std::ranges::find(entries, name, &zip::CentralEntry::name);
    // The pointer is into `entries`, so it holds only as long as that vector lives unchanged.
    return found == entries.end() ? nullptr : &*found;
}

std::expected<std::string, DocxReadError> read_entry(std::string_view file, const zip::CentralEntry& entry) {
    return read_zip_entry(file, entry.local_header_offset, entry.method, entry.compressed_size, entry.uncompressed_size,
                          entry.crc32);
}

// The main document part's name as the package gives it, else the usual
// one. A relationships or content-types part that cannot be read names
// nothing: the part the package holds under the usual name is still read.
std::string main_part_name(std::string_view file, const std::vector<zip::CentralEntry>& entries) {
    // A part that is absent, cannot be unpacked or gives no name comes out as nullopt alike, which
    // lets the caller try the next source.
    const auto named_in = [&](std::string_view part, auto read_name) -> std::optional<std::string> {
        const zip::CentralEntry* entry = entry_named(entries, part);
        if (entry == nullptr) return std::nullopt;
        const auto xml = read_entry(file, *entry);
        return xml ? read_name(*xml) : std::nullopt;
    };
    // The first name found is final: if the relationships name a part the package lacks, the read
    // ends as DocumentPartMissing, and neither the content types nor the usual name is tried.
    if (auto name = named_in(kRelationshipsPartName, detail::office_document_part)) return std::move(*name);
    if (auto name = named_in(kContentTypesPartName, detail::main_document_part)) return std::move(*name);
    return std::string(kDocumentPartName);
}

}  // namespace

std::expected<std::string, DocxReadError> read_zip_entry(std::string_view file, std::uint64_t local_header_offset,
                                                         std::uint16_t method, std::uint64_t compressed_size,
                                                         std::uint64_t uncompressed_size, std::uint32_t crc32) {
    const auto range = zip::local_data_range(file, local_header_offset, compressed_size);
    if (!range) return fail(Kind::MalformedArchive);
    // The declared size is tested before any data is copied or inflated, so an entry that admits
    // to being too large costs nothing.
    if (uncompressed_size > kMaxDocumentPartBytes) return fail(Kind::EntryTooLarge);

    std::string data;
    if (method == kMethodStored) {
        data = std::string(range->in(file));
    } else if (method == kMethodDeflate) {
        // The limit is passed on as well because the declared size may be false: a stream can
        // claim 100 bytes and unpack to far more.
        auto inflated = zip::inflate_raw(range->in(file), kMaxDocumentPartBytes, uncompressed_size);
        if (!inflated) {
            return fail(inflated.error() == zip::InflateError::OutputTooLarge ? Kind::EntryTooLarge
                                                                              : Kind::MalformedArchive);
        }
        data = std::move(*inflated);
    } else {
        return fail(Kind::UnsupportedCompression, method);
    }
    // For a stored entry this is the one check that ties the data to the declared size: 10 bytes
    // declared as 12 are refused here, before the checksum is computed.
    if (data.size() != uncompressed_size) return fail(Kind::MalformedArchive);
    if (zip::crc32(data) != crc32) return fail(Kind::CrcMismatch);
    return data;
}

std::expected<ScannedDocument, DocxReadError> read_docx_document(std::string_view file) {
    // Must come before the ZIP search, whose failure reports just a malformed archive and would
    // hide that the file is encrypted or an old Word document.
    if (const auto compound = detail::compound_file_content(file)) return fail(refusal_of(*compound));
    const auto end = zip::find_end_of_central_directory(file);
    if (!end) return fail(Kind::MalformedArchive);
    // An empty ZIP is intact, so what is reported is the missing document, not damage.
    if (end->total_entries == 0) return fail(Kind::DocumentPartMissing);
    const auto entries = zip::walk_central_directory(file, *end, end->total_entries);
    if (!entries) return fail(Kind::MalformedArchive);

    const std::string part = main_part_name(file, *entries);
    const zip::CentralEntry* entry = entry_named(*entries, part);
    if (entry == nullptr) return fail(Kind::DocumentPartMissing);
    auto document = read_entry(file, *entry);
    if (!document) return std::unexpected(document.error());
    // Precedes the root check and the scan, so both work on valid UTF-8.
    if (!platform::is_valid_utf8(*document)) return fail(Kind::DocumentNotUtf8);
    if (auto refusal = detail::main_part_refusal(*document, part)) return std::unexpected(std::move(*refusal));
    return scan_document(*document);
}

std::expected<std::vector<std::string>, DocxReadError> read_docx_paragraphs(std::string_view file) {
    auto document = read_docx_document(file);
    if (!document) return std::unexpected(document.error());
    // The scan's counts are dropped here; a caller that needs them calls read_docx_document.
    return std::move(document->paragraphs);
}

}  // namespace tavrins::drafting
